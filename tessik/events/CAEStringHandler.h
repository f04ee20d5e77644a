// tessik::CAEStringHandler: what answers the string events that a CAEString
// receives; the application derives from it. Held through
// tessik::CAEStringHandlerRef.
//
// handleString is called on the thread that dispatches the application's
// events (CAEString.h) with the request text, never null, and returns the
// reply text. An empty reply sends no text; a null reply or an exception
// makes the sender's Send fail (the reply then carries an error and no
// text).
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

namespace tessik {

class CAEStringHandler : public CSharedObject {
  public:
    ~CAEStringHandler() override;

    virtual CStringRef handleString(const CStringRef &request) = 0;
};

class CAEStringHandlerRef : public CSharedObjectRef<CAEStringHandler> {
  public:
    using CSharedObjectRef<CAEStringHandler>::CSharedObjectRef;
    CAEStringHandlerRef(const CSharedObjectRef<CAEStringHandler> &other) // NOLINT
        : CSharedObjectRef<CAEStringHandler>(other) {}
};

} // namespace tessik
