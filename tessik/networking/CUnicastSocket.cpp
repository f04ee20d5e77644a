/*
 * Connects or wraps a TCP descriptor and moves bytes through it with read and send. The connecting
 * constructor opens the socket, fills the address record and connects, in that order, since each
 * step uses what the one before left in the base. Transfers are checked against the buffer first;
 * a call that would have to wait is then told apart from a real failure by its error number.
 */
#include "tessik/networking/CUnicastSocket.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/FullTransfer.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/internal/TransferChecks.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessik {

namespace {

// A connect that a signal interrupted goes on in the background: wait for
// it to finish and answer its outcome (0, or the error number).
int finishInterruptedConnect(int socket) {
    // Calling connect again would not give the outcome, as the attempt is still under way. The
    // socket turns writable when it ends, whether it succeeded or failed, so the poll has no time
    // limit and is resumed after further signals.
    pollfd entry{socket, POLLOUT, 0};
    while (poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // Being writable does not mean being connected; SO_ERROR holds the attempt's result, 0 when it
    // succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

} // namespace

// The object takes over the descriptor, so the caller must not close it afterwards.
CUnicastSocket::CUnicastSocket(int socket) { m_socket = socket; }

// Should a step throw, the base's destructor closes the descriptor before the
// exception leaves.
CUnicastSocket::CUnicastSocket(const CInetAddressRef &address, unsigned short port) {
    createSocket(SOCK_STREAM);
    setAddress(address, port);
    connectToRemoteHost();
}

CUnicastSocket::~CUnicastSocket() = default;

void CUnicastSocket::connectToRemoteHost() {
    throwIfNull(this, "this");
    int error = 0;
    if (connect(m_socket, reinterpret_cast<const sockaddr *>(&m_sockAddr), sizeof m_sockAddr) != 0) {
        error = errno == EINTR ? finishInterruptedConnect(m_socket) : errno;
    }
    if (error != 0) {
        const CStringRef address = CInetAddress::ipNumberToString(ntohl(m_sockAddr.sin_addr.s_addr));
        internal::throwSystemError<CSocketException>(
            kinds::kSocket, error, "connect() failed for address = '%s', error = %d", address->getCharPtr(), error);
    }
}

int CUnicastSocket::readBytes(CBufferRef &buffer, int bytesToRead) {
    throwIfNull(this, "this");
    internal::checkReadRequest("CUnicastSocket::readBytes", buffer, bytesToRead);
    ssize_t count;
    do {
        count = read(m_socket, buffer->getModifiablePtr(), size_t(bytesToRead));
    } while (count < 0 && errno == EINTR);
    if (count >= 0) {
        return int(count);
    }
    // On a blocking socket EAGAIN comes from a receive time-out and is thrown, so that it cannot
    // be taken for the 0 of a closed peer.
    if (errno == EAGAIN && m_nonBlocking == 1) {
        return 0;
    }
    internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "error from read");
}

int CUnicastSocket::writeBytes(const CBufferRef &buffer, int bytesToWrite, int offset) {
    throwIfNull(this, "this");
    internal::checkWriteRequest("CUnicastSocket::writeBytes", buffer, bytesToWrite, offset);
    const char *data = buffer->getBufferPtr() + offset;
    // The callback gets the count sent so far: with 300 of 1000 bytes done, it offers the 700 that
    // start at data + 300.
    const internal::TransferResult written = internal::transferFully(bytesToWrite, [&](int64_t done) {
        return send(m_socket, data + done, size_t(bytesToWrite - done), MSG_NOSIGNAL);
    });
    // The m_nonBlocking mark is not asked here, because a send time-out on a blocking socket gives
    // EAGAIN too. If 300 of 1000 bytes went out the answer is 300; if none did, -1.
    if (written.error == EAGAIN) {
        return written.done > 0 ? int(written.done) : -1;
    }
    // Other errors throw even when part of the bytes has gone out, and the exception does not tell
    // how many.
    if (written.error != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, written.error, "error from write");
    }
    return int(written.done);
}

} // namespace tessik
