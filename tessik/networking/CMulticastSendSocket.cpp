/*
 * Sends each write as one datagram to the group and port given at construction. The constructor
 * opens the socket, sets that address and then the time-to-live, which needs the open descriptor.
 * The socket is not connected here, so writeBytes names the destination in m_sockAddr at each
 * sendto.
 */
#include "tessik/networking/CMulticastSendSocket.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/internal/TransferChecks.h"

#include <cerrno>
#include <sys/socket.h>

namespace tessik {

// The group is checked before the socket opens. Should a later step throw,
// the base's destructor closes the descriptor before the exception leaves.
CMulticastSendSocket::CMulticastSendSocket(const CInetAddressRef &group, unsigned short port, TimeToLive ttl)
    : m_ttl(ttl) {
    throwIfNull(group.get(), "group");
    createSocket(SOCK_DGRAM);
    setAddress(group, port);
    setTTL(ttl);
}

CMulticastSendSocket::~CMulticastSendSocket() = default;

CMulticastSendSocket::TimeToLive CMulticastSendSocket::getTTL() const {
    throwIfNull(this, "this");
    return m_ttl;
}

void CMulticastSendSocket::setTTL(TimeToLive ttl) {
    throwIfNull(this, "this");
    m_ttl = ttl;
    // Copied into an int so that the pointer and size given to setsockopt describe an int,
    // whatever the enum is. The failure message shows it in hexadecimal: 32 appears as 20.
    const int value = m_ttl;
    if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "set TTL setsockopt failed for ttl = %X",
                                                     unsigned(value));
    }
}

int CMulticastSendSocket::writeBytes(const CBufferRef &buffer, int bytesToWrite, int offset) {
    throwIfNull(this, "this");
    // Checked before offset moves the pointer and the count becomes a size_t, in which a negative
    // count would turn huge.
    internal::checkWriteRequest("CMulticastSendSocket::writeBytes", buffer, bytesToWrite, offset);
    ssize_t count;
    // A signal that interrupts the call before anything is sent gives EINTR, and the same datagram
    // is tried again; other failures end the loop.
    do {
        count = sendto(m_socket, buffer->getBufferPtr() + offset, size_t(bytesToWrite), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr *>(&m_sockAddr), sizeof m_sockAddr);
    } while (count < 0 && errno == EINTR);
    return int(count);
}

} // namespace tessik
