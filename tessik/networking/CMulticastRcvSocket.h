// tessik::CMulticastRcvSocket: receives IPv4 multicast datagrams on a port.
//
// joinGroup binds to the any-address and the port (port reuse on, so several
// receivers, in one process or several, share it) and joins the group on
// the interface the host chooses. A receiver binds once in its life: a
// second joinGroup, also after leaveGroup, fails with the bind message.
// leaveGroup leaves the group and keeps the port; destruction leaves the
// group first (a failure to leave is not passed on).
//
// readBytes receives one datagram into the start of the buffer, at most
// bytesToRead bytes (the rest of a longer one is lost), and answers its size,
// or -1 when the receive failed; nothing is thrown for a failed receive.
//
// Errors: CSocketException with the error number and "multicast setsockopt
// failed for address = %X" (the group, in hexadecimal) after the system-error
// text, or CSocket's messages; "Error: m_socket is null!"; a null group is
// the null-reference error; the transfer guards ("CMulticastRcvSocket::
// readBytes: buffer is too small: ...", a negative count) as CParamException.
#pragma once

#include "tessik/networking/CSocket.h"

namespace tessik {

class CMulticastRcvSocket : public CSocket {
  public:
    explicit CMulticastRcvSocket(unsigned short port);
    ~CMulticastRcvSocket() override;

    void joinGroup(const CInetAddressRef &group);
    // Nothing when not a member.
    void leaveGroup();

    int readBytes(CBufferRef &buffer, int bytesToRead) override;

  private:
    // IP_ADD_MEMBERSHIP or IP_DROP_MEMBERSHIP for the group on any interface.
    void changeMembership(int option, unsigned int group);

    CInetAddressRef m_group;
    bool m_joined;
};

} // namespace tessik
