// tessik::CQuorvelScript: a script loaded or compiled by the platform's
// generic scripting component, and run by it.
//
// The constructor reads the file (ReadScriptData, tessik/scripting/
// ScriptData.h) and loads compiled data or compiles source text; a failure
// throws CException of type 1 whose error number is the code and whose
// message is "error: CQuorvelScript::CQuorvelScript failed: err <code>". The
// component is opened once per process, by the first script, and shared;
// when none is registered the constructor throws CNullPointerException
// "Error: m_ci is null!". NewFromURL answers null instead of throwing (a
// null URL reference still fails as a null reference).
//
// Run executes the script, or with a document sends it the open-documents
// event ('aevt'/'odoc') holding the document's alias record; a failure
// throws type 1 with the code and "error: CQuorvelScript::Run generated
// error: <code>" (or the message of the step that failed). A compiled
// script that the component reports modified after a successful run is
// stored and written back where it was read; source text never is. Scripts
// share one component instance: make the first on one thread before others,
// and run scripts from one thread at a time.
#pragma once

#include "platform/scripting/OSA.h"
#include "platform/toolbox/FSRef.h"
#include "tessik/scripting/CScript.h"

#include <cstdint>

namespace tessik {

class CQuorvelScript : public CScript {
  public:
    static CScript *NewFromURL(const CURLRef &script);

    explicit CQuorvelScript(const FSRef &file);
    ~CQuorvelScript() override;

    void Run(const CURLRef &document) override;

  private:
    FSRef *m_file = nullptr;
    ComponentInstance m_component = nullptr;
    uint32_t m_kind = 0;
    OSAID m_scriptID = kOSANullScript;
};

} // namespace tessik
