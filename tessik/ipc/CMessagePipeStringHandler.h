// CMessagePipeStringHandler: the receiving application's answer to message
// pipe requests (CMessagePipeString.h), held through
// CMessagePipeStringHandlerRef.
//
// sendMessage gets each request's text (a null reference for an empty
// request) on the receiver's run-loop thread and returns the reply text; a
// null reply travels as an empty reply. Whatever it throws is answered with
// the reply "MESSAGE HANDLER FAILED", which the sender turns into an
// exception.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

class CMessagePipeStringHandler : public tessik::CSharedObject {
  public:
    ~CMessagePipeStringHandler() override;

    virtual tessik::CStringRef sendMessage(const tessik::CStringRef &request) = 0;
};

class CMessagePipeStringHandlerRef : public tessik::CSharedObjectRef<CMessagePipeStringHandler> {
  public:
    using tessik::CSharedObjectRef<CMessagePipeStringHandler>::CSharedObjectRef;
    CMessagePipeStringHandlerRef(const tessik::CSharedObjectRef<CMessagePipeStringHandler> &other) // NOLINT
        : tessik::CSharedObjectRef<CMessagePipeStringHandler>(other) {}
};
