/*
 * Opens, binds and starts a listening TCP socket in its constructor, then turns each connection
 * taken by accept into a CUnicastSocket of its own. The constructor runs the base's socket steps
 * in a fixed order, and accept works on the descriptor and the m_nonBlocking mark kept in the
 * base. Both failure messages take their address from the base's address record through
 * addressText.
 */
#include "tessik/networking/CSocketListener.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tessik {

namespace {
constexpr unsigned int kLoopbackNumber = 0x7F000001;

// Until a CUnicastSocket holds the descriptor no object would close it, so a failed construction
// closes it here and passes the exception on.
CUnicastSocketRef adopt(int connection) {
    try {
        return CUnicastSocketRef(new CUnicastSocket(connection));
    } catch (...) {
        close(connection);
        throw;
    }
}

} // namespace

CSocketListener::CSocketListener(unsigned short port, int backlog, bool loopbackOnly) {
    createSocket(SOCK_STREAM);
    const unsigned int address = loopbackOnly ? kLoopbackNumber : getIPAddress();
    setAddress(new CInetAddress(address), port);
    // The reuse options count only for a bind that comes after them, and listening before binding
    // would make the system pick the port.
    reuseAddress(true);
    reusePort(true);
    bind();
    listen(backlog);
}

CSocketListener::~CSocketListener() = default;

void CSocketListener::listen(int backlog) {
    throwIfNull(this, "this");
    requireSocket();
    if (::listen(m_socket, backlog) != 0) {
        const int error = errno;
        internal::throwSystemError<CSocketException>(kinds::kSocket, error, "listen() failed for address = '%s'",
                                                     addressText()->getCharPtr());
    }
}

CUnicastSocketRef CSocketListener::accept() {
    throwIfNull(this, "this");
    int connection;
    do {
        // Without SOCK_NONBLOCK the new connection is blocking even when the listener is not.
        connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    if (connection >= 0) {
        return adopt(connection);
    }
    const int error = errno;
    // On a blocking listener EAGAIN means that a receive time-out ran out, and that throws.
    if (error == EAGAIN && m_nonBlocking == 1) {
        return nullptr;
    }
    internal::throwSystemError<CSocketException>(kinds::kSocket, error, "accept() failed to address = '%s'",
                                                 addressText()->getCharPtr());
}

CStringRef CSocketListener::addressText() const {
    return CInetAddress::ipNumberToString(ntohl(m_sockAddr.sin_addr.s_addr));
}

} // namespace tessik
