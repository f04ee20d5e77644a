// tessik::CSocketListener: a listening TCP socket.
//
// It listens on one address: 127.0.0.1 when loopback-only, else the host's
// first IPv4 interface address other than 0.0.0.0 and 127.0.0.1 (127.0.0.1
// on a host with no other), never on all addresses. Address and port reuse
// are on; port 0 lets the system choose, and getInetPort reports the port.
// accept waits for the next connection on a blocking listener; on one made
// non-blocking it answers a null reference when none is waiting. The peer's
// address is not kept. The listener neither reads nor writes.
//
// Errors: the failures of CSocket's operations, and CSocketException with the
// error number and "listen() failed for address = '%s'" or "accept() failed
// to address = '%s'" after the system-error text.
#pragma once

#include "tessik/networking/CSocket.h"
#include "tessik/networking/CUnicastSocket.h"

namespace tessik {

class CSocketListener : public CSocket {
  public:
    CSocketListener(unsigned short port, int backlog, bool loopbackOnly);
    ~CSocketListener() override;

    void listen(int backlog);
    CUnicastSocketRef accept();

  private:
    // The dotted text of the address record, for messages.
    CStringRef addressText() const;
};

} // namespace tessik
