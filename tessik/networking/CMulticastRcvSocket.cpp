/*
 * Receives multicast datagrams through the descriptor held by CSocket. The constructor opens a
 * datagram socket and gives it the any-address and the port, joinGroup binds it and adds the
 * membership, readBytes receives, and leaveGroup drops the membership. m_joined and m_group change
 * together and tell leaveGroup whether there is a membership to drop, and which.
 */
#include "tessik/networking/CMulticastRcvSocket.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/internal/TransferChecks.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

namespace tessik {

// Should a step throw, the base's destructor closes the descriptor before the
// exception leaves.
CMulticastRcvSocket::CMulticastRcvSocket(unsigned short port) : m_joined(false) {
    createSocket(SOCK_DGRAM);
    setAddress(new CInetAddress(0u), port);
}

CMulticastRcvSocket::~CMulticastRcvSocket() {
    // A destructor is noexcept by default, so a CException leaving it would end the program.
    try {
        leaveGroup();
    } catch (const CException &) {
        // Closing the socket ends the membership all the same.
    }
}

void CMulticastRcvSocket::joinGroup(const CInetAddressRef &group) {
    throwIfNull(this, "this");
    requireSocket();
    // Read before the socket is touched, so a null group throws with nothing bound.
    const unsigned int groupNumber = group->asNumber();
    // Must come before bind, because port reuse takes effect only for a bind made after it.
    reusePort(true);
    bind();
    changeMembership(IP_ADD_MEMBERSHIP, groupNumber);
    // Recorded only once the host has accepted the membership; a join that throws earlier leaves
    // both fields as they were.
    m_group = group;
    m_joined = true;
}

void CMulticastRcvSocket::leaveGroup() {
    throwIfNull(this, "this");
    if (!m_joined) {
        return;
    }
    // If this throws, m_joined stays true and leaveGroup can be tried again.
    changeMembership(IP_DROP_MEMBERSHIP, m_group->asNumber());
    m_joined = false;
    m_group = nullptr;
}

int CMulticastRcvSocket::readBytes(CBufferRef &buffer, int bytesToRead) {
    throwIfNull(this, "this");
    internal::checkReadRequest("CMulticastRcvSocket::readBytes", buffer, bytesToRead);
    ssize_t count;
    do {
        count = recvfrom(m_socket, buffer->getModifiablePtr(), size_t(bytesToRead), 0, nullptr, nullptr);
    } while (count < 0 && errno == EINTR);
    // An answer of 0 is an empty datagram, not the end of a stream.
    return int(count);
}

void CMulticastRcvSocket::changeMembership(int option, unsigned int group) {
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(group);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(m_socket, IPPROTO_IP, option, &membership, sizeof membership) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno,
                                                     "multicast setsockopt failed for address = %X", group);
    }
}

} // namespace tessik
