// tessik::CInterProcessMessageBaseHandler: what a server application of the
// pipe channel implements (CInterProcessMessageServer.h), held through
// tessik::CInterProcessMessageBaseHandlerRef.
//
// m_messageSize is N, the byte count of every request and reply; the
// server reads it at the start of each receive loop, so handleStartup may
// set it per client (at most 512). For each accepted client, in order:
// handleStartup on the run-loop thread, with a view on the startup
// document's "startupParameters" element (whose one child is the client's
// own startup XML root) and the client's process id, answering the text the
// client receives (neither empty nor "IPC server app busy"); then, on the
// receiving thread, handleMessage once per request (the N request bytes, to
// be replaced by the N reply bytes in place) and isFinished after each
// reply (true ends the connection); endReceive when the connection ends
// normally or the client process is gone. A framework exception thrown by
// handleMessage or isFinished ends the connection: the client is told, and
// endReceive is not called.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/xml/CXMLService.h"

#include <cstdint>

namespace tessik {

class CInterProcessMessageBaseHandler : public CSharedObject {
  public:
    ~CInterProcessMessageBaseHandler() override;

    virtual CStringRef handleStartup(const CXMLServiceRef &startupParameters, long clientPID) = 0;
    virtual bool isFinished() = 0;
    virtual void endReceive() = 0;
    virtual void handleMessage(void *buffer) = 0;

    uint32_t m_messageSize = 0;
};

class CInterProcessMessageBaseHandlerRef : public CSharedObjectRef<CInterProcessMessageBaseHandler> {
  public:
    using CSharedObjectRef<CInterProcessMessageBaseHandler>::CSharedObjectRef;
    CInterProcessMessageBaseHandlerRef(const CSharedObjectRef<CInterProcessMessageBaseHandler> &other) // NOLINT
        : CSharedObjectRef<CInterProcessMessageBaseHandler>(other) {}
};

} // namespace tessik
