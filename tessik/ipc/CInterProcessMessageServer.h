// tessik::CInterProcessMessageServer: the server end of the pipe channel
// (CInterProcessMessageClient.h), serving one client at a time through the
// application's handler (CInterProcessMessageBaseHandler.h).
//
// New makes the server for the event class under which clients find it; it
// refuses a null handler and a handler whose message size is above 512
// (CParamException "CPipeBasedIPCServer does not support > 512 bytes,
// message size was %d bytes"), and passes on the failures of its
// message-pipe receiver (CMessagePipeString.h), which takes the clients'
// startup documents from the run loop of the constructing thread every half
// second: the application must run that run loop for clients to be
// accepted.
//
// A startup while a client is connected is answered "IPC server app busy".
// Otherwise the server reads the document, opens the client's FIFOs and
// hands the "startupParameters" element and the client's process id to
// handleStartup, whose answer goes back to the client. A malformed document
// is refused: not XML, no "pipeBasedIPC" with "pipes" and
// "startupParameters", a "client-pid" missing or not positive, FIFO paths
// other than "/tmp/TessikIPC_messagePipe-<client-pid>" and
// "/tmp/TessikIPC_resultPipe-<client-pid>", or FIFOs that are not private
// FIFOs of this user (CfifoPipe::open); so is a handleStartup that throws or
// answers no text or the busy text. A refused startup leaves the server
// free, and the client sees its construction fail.
//
// beginMessageReceive, called on a thread of the application's choice once
// handleStartup has returned (never from inside it), serves the connected
// client until the handler is finished (endReceive, normal return), the
// client process is gone (endReceive, then CException type 12 "IPC Client
// did not send to message") or handling fails: then the client gets status
// 1 and the exception that ended the connection leaves beginMessageReceive
// (whatever its type). Either way the server is free again. Called with no
// client connected it throws CParamException.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/ipc/CInterProcessMessageBaseHandler.h"

#include <atomic>
#include <cstdint>

namespace tessik {

class CInterProcessMessageServer : public CSharedObject {
  public:
    // A new server (count 0) for the caller to hold through a reference.
    static CInterProcessMessageServer *New(uint32_t eventClass, const CInterProcessMessageBaseHandlerRef &handler);
    ~CInterProcessMessageServer() override;

    virtual void beginMessageReceive() = 0;

  protected:
    explicit CInterProcessMessageServer(CInterProcessMessageBaseHandlerRef handler);

    CInterProcessMessageBaseHandlerRef m_handler;
    // 1 while a client holds the server: set on the run-loop thread, cleared
    // on the receiving thread.
    std::atomic<int> m_busy{0};
};

} // namespace tessik
