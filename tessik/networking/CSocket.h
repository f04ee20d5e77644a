// tessik::CSocket: the base of the framework's IPv4 sockets.
//
// A socket owns at most one descriptor (closed with the object, or by
// closeSocket) and the IPv4 address record it binds, connects or sends to,
// filled by setAddress. It sets the socket options and lists the host's
// interface addresses, in the host's own order (getifaddrs). Every
// construction makes the process ignore SIGPIPE, so that writing to a
// connection whose peer has gone fails with EPIPE instead of ending the
// process. The two transfer operations of the base move nothing and answer
// 0; subclasses replace them.
//
// Errors: a failed system call throws CSocketException (type 5) with the
// error number and "System Error = %d {%s}" followed directly by the call's
// own text ("bind failed for address = %X", "setsockopt failed for
// SO_RCVBUF", ...). Missing objects throw CNullPointerException: "Error: this
// is null!", "Error: m_socket is null!" (an operation that needs an open
// descriptor, called without one), "Error: host is null!", "Error: pTV is
// null!", "Error: ipAddr is null!" (no usable address in the interface
// list). A buffer size below 1 throws CParamException "byteSize must be
// positive". A failed operation leaves the object as it was. A socket has
// no lock: one thread uses it at a time.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/networking/CInetAddress.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/time.h>
#include <vector>

namespace tessik {

class CSocket : public CSharedObject {
  public:
    // What the interface list answers: a bit set.
    enum IPAddressKind : uint32_t {
        kIPv4 = 1,
        kIPv6 = 2,
        // Keep loopback addresses: 127.0.0.1, ::1, and fe80::1 on a loopback
        // interface. Other addresses of 127.0.0.0/8 are always listed.
        kIncludeLoopback = 4,
    };

    CSocket();
    CSocket(const CSocket &) = delete;
    CSocket &operator=(const CSocket &) = delete;
    ~CSocket() override;

    // Nothing is read; 0.
    virtual int readBytes(CBufferRef &buffer, int bytesToRead);
    // Nothing is sent; 0.
    virtual int writeBytes(const CBufferRef &buffer, int bytesToWrite, int offset);

    // Opens an AF_INET socket of the type (SOCK_STREAM, SOCK_DGRAM), closing
    // the one held before. "socket() failed for socketType = %d".
    void createSocket(int socketType);
    // Closes the descriptor, if any; the close's result is not examined.
    void closeSocket();
    int getBSDSocket() const;

    // Keeps host and fills the address record from its number and port.
    void setAddress(const CInetAddressRef &host, unsigned short port);
    // Binds to the address record; with port 0 the port the system chose is
    // read back, so getInetPort reports it.
    void bind();
    // The address given to setAddress; null before.
    const CInetAddressRef &getCInetAddress() const;
    unsigned short getInetPort() const;

    // Time-outs of receives and sends. Linger maps onto SO_LINGER as: on when
    // the time is not zero, lingering that many seconds (a part second counts
    // as a whole one); read back, a linger that is off is zero.
    void getRcvTimeout(timeval *pTV) const;
    void getSendTimeout(timeval *pTV) const;
    void getLingerTimeout(timeval *pTV) const;
    void setRcvTimeout(timeval *pTV);
    void setSendTimeout(timeval *pTV);
    void setLingerTimeout(timeval *pTV);
    void setRcvBufferSize(int byteSize);
    void setSendBufferSize(int byteSize);
    void reuseAddress(bool on);
    void reusePort(bool on);
    // The descriptor's status flags become exactly O_NONBLOCK; there is no
    // way back. "setsockopt failed for O_NONBLOCK".
    void setNonBlocking();

    // The host's interface addresses of the kinds asked for, as text: IPv4
    // dotted, IPv6 as eight groups in hexadecimal ("%x:%x:%x:%x:%x:%x:%x:%x",
    // zero runs not shortened). Addresses that are all zero are left out.
    std::vector<CStringRef> getIPAddresses(IPAddressKind kind) const;
    // The first IPv4 address other than 0.0.0.0 and 127.0.0.1; else the last
    // IPv4 address when it is not 0 (127.0.0.1 on a host with no other).
    unsigned int getIPAddress() const;
    // The first IPv6 address that is not loopback, as text.
    CStringRef getIPv6Address() const;

    // The same, through a datagram socket of their own.
    static std::vector<CStringRef> getOurIPAddresses(IPAddressKind kind);
    static unsigned int getOurIPAddress();
    static CStringRef getOurIPv6Address();

  protected:
    // Throws "Error: m_socket is null!" when no descriptor is open.
    void requireSocket() const;

    sockaddr_in m_sockAddr;
    // The descriptor; -1 when none is open (0 is a descriptor like another).
    int m_socket;
    CInetAddressRef m_inetAddress;
    int32_t m_nonBlocking;

  private:
    void getTimeOption(int option, const char *name, timeval *pTV) const;
    void setTimeOption(int option, const char *name, timeval *pTV);
    void setIntOption(int option, const char *name, int value);
};

constexpr CSocket::IPAddressKind operator|(CSocket::IPAddressKind a, CSocket::IPAddressKind b) {
    return CSocket::IPAddressKind(uint32_t(a) | uint32_t(b));
}

} // namespace tessik
