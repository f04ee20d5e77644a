// tessik::CSocketListenerThread: a worker that accepts TCP connections.
//
// It makes a non-blocking CSocketListener(port, backlog, loopbackOnly) and,
// once its owner starts it (run or runWithPriority, giving the pause between
// steps), takes at most one waiting connection per step without waiting,
// keeps it, and then hands it to connectionAccepted on the worker thread.
// Accepted connections stay open until the object is destroyed. A framework
// exception from a step (a failed accept, or one from connectionAccepted)
// ends the worker and is kept for the owner (CThread.h).
//
// Stop the worker (exit, then sleepUntilThreadExits) before the last
// reference goes: a worker still running then is reported on the standard
// error stream ("socket thread must be properly stopped before destructor
// called!") and stopped before the object is destroyed.
//
// Errors: the listener's (CSocketListener.h); "Error: this is null!" and
// "Error: m_socketListener is null!" (CNullPointerException).
#pragma once

#include "tessik/concurrency/CPThread.h"
#include "tessik/networking/CSocketListener.h"
#include "tessik/networking/CUnicastSocket.h"

#include <vector>

namespace tessik {

class CSocketListenerThread : public CPThread {
  public:
    CSocketListenerThread(unsigned short port, int backlog, bool loopbackOnly);
    ~CSocketListenerThread() override;

    void runOnce() override;
    // Called once for each connection, after it has been kept; does nothing
    // here.
    virtual void connectionAccepted(const CUnicastSocketRef &socket);

    // "tcp://%s:%u": the host's first IPv4 address (asked now, whatever
    // address the listener is bound to) and the listener's port.
    CStringRef getURL();

  private:
    CSharedObjectRef<CSocketListener> m_socketListener;
    // Touched only by the worker, and by the destructor once it has stopped.
    std::vector<CUnicastSocketRef> m_acceptedSockets;
};

} // namespace tessik
