// tessik::CScript: a script file of the platform's scripting language that
// a client runs, plainly or with one document to open.
//
// NewFromURL makes the one kind of script there is, a CQuorvelScript
// (tessik/scripting/CQuorvelScript.h), or answers null; the caller adopts
// the new object into a reference.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/url/CURL.h"

namespace tessik {

class CScript : public CSharedObject {
  public:
    ~CScript() override;

    // Runs the script; a null document reference runs its main body.
    virtual void Run(const CURLRef &document) = 0;

    static CScript *NewFromURL(const CURLRef &script);
};

} // namespace tessik
