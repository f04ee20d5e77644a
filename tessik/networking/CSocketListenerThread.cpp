/*
 * Runs a non-blocking listener from a worker's steps: runOnce polls it once, stores a new
 * connection and passes it to the connectionAccepted hook.
 */
#include "tessik/networking/CSocketListenerThread.h"

#include "tessik/base/Guards.h"
#include "tessik/networking/internal/SocketThreadStop.h"

namespace tessik {

CSocketListenerThread::CSocketListenerThread(unsigned short port, int backlog, bool loopbackOnly)
    : m_socketListener(new CSocketListener(port, backlog, loopbackOnly)) {
    // A blocking accept would hold the worker inside a step, where it could not notice a request
    // to exit.
    m_socketListener->setNonBlocking();
}

// The members are destroyed after this body, so the worker has to be stopped here; a derived
// class's own members are already gone by now.
CSocketListenerThread::~CSocketListenerThread() { internal::stopBeforeDestruction(*this); }

void CSocketListenerThread::runOnce() {
    throwIfNull(this, "this");
    throwIfNull(m_socketListener.get(), "m_socketListener");
    const CUnicastSocketRef connection = m_socketListener->accept();
    if (!connection.isNull()) {
        // The stored reference keeps the connection open even when connectionAccepted keeps none
        // or throws.
        m_acceptedSockets.push_back(connection);
        connectionAccepted(connection);
    }
}

void CSocketListenerThread::connectionAccepted(const CUnicastSocketRef &) {}

CStringRef CSocketListenerThread::getURL() {
    throwIfNull(this, "this");
    throwIfNull(m_socketListener.get(), "m_socketListener");
    const CStringRef address = CInetAddress::ipNumberToString(m_socketListener->getIPAddress());
    return CString::sprintf("tcp://%s:%u", address->getCharPtr(), unsigned(m_socketListener->getInetPort()));
}

} // namespace tessik
