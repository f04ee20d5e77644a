/*
 * Wraps one IPv4 socket descriptor with its address and options, and lists the host's own IPv4 and
 * IPv6 addresses. createSocket must come before bind and the options, and setAddress before bind,
 * which uses the address stored there. A descriptor of -1 means no socket; some methods check for
 * it themselves, others let the system call fail and throw its error. The address queries read the
 * interface list afresh on each call, and their static forms run on a temporary socket.
 */
#include "tessik/networking/CSocket.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSignal.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessik {

namespace {

constexpr uint32_t kLoopbackNumber = 0x7F000001;

// One address of the host's interface list.
struct InterfaceAddress {
    // AF_INET or AF_INET6; the member for the other family stays zero.
    int family;
    uint32_t ipv4; // host order
    in6_addr ipv6;
    bool onLoopbackInterface;
};

std::vector<InterfaceAddress> readInterfaceList() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        // errno is saved at once because it is used twice and later calls may change it.
        const int error = errno;
        internal::throwSystemError<CSocketException>(kinds::kSocket, error,
                                                     "ioctl() failed for enumerating interfaces = %d", error);
    }
    // Frees the system's list on every way out, also when growing the vector throws.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> owner(list, &freeifaddrs);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may report an interface without an address, and reading its family would then
        // dereference null.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        InterfaceAddress address{entry->ifa_addr->sa_family, 0, in6addr_any, (entry->ifa_flags & IFF_LOOPBACK) != 0};
        if (address.family == AF_INET) {
            address.ipv4 = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr);
        } else if (address.family == AF_INET6) {
            address.ipv6 = reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr;
        } else {
            // Entries of other families, such as link-layer ones, carry no IP address.
            continue;
        }
        addresses.push_back(address);
    }
    return addresses;
}

// ::1, and on a loopback interface the link-local fe80::1.
bool isLoopback(const InterfaceAddress &address) {
    if (IN6_IS_ADDR_LOOPBACK(&address.ipv6)) {
        return true;
    }
    const uint8_t *bytes = address.ipv6.s6_addr;
    // Bytes 0 to 3 are left out of the test: the first two hold the prefix and the next two may
    // hold a scope number. So fe80:1::1 on a loopback interface is recognised like fe80::1.
    const bool endsInOne = std::all_of(bytes + 4, bytes + 15, [](uint8_t b) { return b == 0; }) && bytes[15] == 1;
    return address.onLoopbackInterface && IN6_IS_ADDR_LINKLOCAL(&address.ipv6) && endsInOne;
}

CStringRef ipv6Text(const in6_addr &address) {
    unsigned int groups[8];
    for (int i = 0; i < 8; ++i) {
        // Two bytes in network order make one group: 0xfe and 0x80 give 0xfe80. Groups are written
        // out without "::" shortening, so ::1 reads "0:0:0:0:0:0:0:1".
        groups[i] = unsigned(address.s6_addr[2 * i]) << 8 | address.s6_addr[2 * i + 1];
    }
    // Some hosts carry a link-local address's scope in its second group.
    if (IN6_IS_ADDR_LINKLOCAL(&address)) {
        groups[1] = 0;
    }
    return CString::sprintf("%x:%x:%x:%x:%x:%x:%x:%x", groups[0], groups[1], groups[2], groups[3], groups[4], groups[5],
                            groups[6], groups[7]);
}

// kind is a set of bits: an address needs the bit of its family, and a loopback address needs
// kIncludeLoopback as well. An all-zero address is left out whatever the bits are.
bool isListed(const InterfaceAddress &address, CSocket::IPAddressKind kind) {
    const bool withLoopback = (kind & CSocket::kIncludeLoopback) != 0;
    if (address.family == AF_INET) {
        return (kind & CSocket::kIPv4) != 0 && address.ipv4 != 0 && (withLoopback || address.ipv4 != kLoopbackNumber);
    }
    return (kind & CSocket::kIPv6) != 0 && !IN6_IS_ADDR_UNSPECIFIED(&address.ipv6) &&
           (withLoopback || !isLoopback(address));
}

void requirePositive(int byteSize) {
    if (byteSize < 1) {
        CParamException(CException::kParamError, "byteSize must be positive").Throw();
    }
}

// The noreturn mark lets getIPv6Address end in this call without returning a value.
[[noreturn]] void throwNoAddress() {
    CNullPointerException(CException::kNullPointerError, "Error: ipAddr is null!").Throw();
}

// The address queries insist on an open socket although the list does not come from it, so the
// static forms use this unconnected datagram socket.
CSharedObjectRef<CSocket> newProbeSocket() {
    CSharedObjectRef<CSocket> probe(new CSocket);
    probe->createSocket(SOCK_DGRAM);
    return probe;
}

} // namespace

// Writing to a connection the peer has closed raises SIGPIPE, which ends the process by default.
// Ignoring it affects the whole process and leaves such a write to fail with an error instead.
CSocket::CSocket() : m_sockAddr{}, m_socket(-1), m_nonBlocking(0) { CSignal::ignore(SIGPIPE); }

CSocket::~CSocket() { closeSocket(); }

// Moves no data and leaves the buffer alone, as does writeBytes below; both answer 0.
int CSocket::readBytes(CBufferRef &, int) { return 0; }

int CSocket::writeBytes(const CBufferRef &, int, int) { return 0; }

void CSocket::createSocket(int socketType) {
    throwIfNull(this, "this");
    // Closing first lets a second call replace the socket without leaking the old descriptor. If
    // socket() then fails, the object is left without one.
    closeSocket();
    // SOCK_CLOEXEC keeps the descriptor from being inherited by a program started through exec.
    const int descriptor = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "socket() failed for socketType = %d",
                                                     socketType);
    }
    m_socket = descriptor;
}

void CSocket::closeSocket() {
    if (m_socket >= 0) {
        close(m_socket);
        // Resetting to -1 makes a second call harmless; otherwise it could close a descriptor that
        // has since been given the same number.
        m_socket = -1;
    }
}

int CSocket::getBSDSocket() const {
    throwIfNull(this, "this");
    requireSocket();
    return m_socket;
}

// Only records the address; no system call is made until bind. The port and number arrive in host
// order and are stored in network order: port 80 is kept as the bytes 0x00 0x50.
void CSocket::setAddress(const CInetAddressRef &host, unsigned short port) {
    throwIfNull(this, "this");
    throwIfNull(host.get(), "host");
    m_inetAddress = host;
    m_sockAddr = sockaddr_in{};
    m_sockAddr.sin_family = AF_INET;
    m_sockAddr.sin_port = htons(port);
    m_sockAddr.sin_addr.s_addr = htonl(host->asNumber());
}

void CSocket::bind() {
    throwIfNull(this, "this");
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&m_sockAddr), sizeof m_sockAddr) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "bind failed for address = %X",
                                                     ntohl(m_sockAddr.sin_addr.s_addr));
    }
    // Port 0 asks the system to pick a free port. The choice is read back so that getInetPort
    // reports the real one; both fields are in network order, so it is copied as it is. If
    // getsockname fails, the port stays 0 and nothing is thrown.
    if (m_sockAddr.sin_port == 0) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (getsockname(m_socket, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
            m_sockAddr.sin_port = bound.sin_port;
        }
    }
}

const CInetAddressRef &CSocket::getCInetAddress() const {
    throwIfNull(this, "this");
    return m_inetAddress;
}

unsigned short CSocket::getInetPort() const {
    throwIfNull(this, "this");
    return ntohs(m_sockAddr.sin_port);
}

void CSocket::getRcvTimeout(timeval *pTV) const { getTimeOption(SO_RCVTIMEO, "SO_RCVTIMEO", pTV); }

void CSocket::getSendTimeout(timeval *pTV) const { getTimeOption(SO_SNDTIMEO, "SO_SNDTIMEO", pTV); }

void CSocket::getLingerTimeout(timeval *pTV) const {
    throwIfNull(this, "this");
    throwIfNull(pTV, "pTV");
    linger value{};
    socklen_t length = sizeof value;
    if (getsockopt(m_socket, SOL_SOCKET, SO_LINGER, &value, &length) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "getsockopt failed for SO_LINGER");
    }
    *pTV = timeval{value.l_onoff != 0 ? time_t(value.l_linger) : 0, 0};
}

// A zero time switches the timeout off, so a receive may then block without limit; the same holds
// for sending below.
void CSocket::setRcvTimeout(timeval *pTV) { setTimeOption(SO_RCVTIMEO, "SO_RCVTIMEO", pTV); }

void CSocket::setSendTimeout(timeval *pTV) { setTimeOption(SO_SNDTIMEO, "SO_SNDTIMEO", pTV); }

void CSocket::setLingerTimeout(timeval *pTV) {
    throwIfNull(this, "this");
    throwIfNull(pTV, "pTV");
    linger value{};
    // Both parts zero switch lingering off. 2 seconds and 500000 microseconds switch it on with a
    // linger time of 3.
    value.l_onoff = pTV->tv_sec != 0 || pTV->tv_usec != 0;
    // A part second lingers a whole one: a linger time of 0 would reset the
    // connection at close instead.
    value.l_linger = int(pTV->tv_sec) + (pTV->tv_usec > 0 ? 1 : 0);
    if (setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "setsockopt failed for SO_LINGER");
    }
}

void CSocket::setRcvBufferSize(int byteSize) {
    throwIfNull(this, "this");
    // Checked before the system call, so a size below 1 gives a CParamException instead of a
    // socket error. The system may still adjust the size it is given.
    requirePositive(byteSize);
    setIntOption(SO_RCVBUF, "SO_RCVBUF", byteSize);
}

void CSocket::setSendBufferSize(int byteSize) {
    throwIfNull(this, "this");
    requirePositive(byteSize);
    setIntOption(SO_SNDBUF, "SO_SNDBUF", byteSize);
}

// Has to be called between createSocket and bind, because the system consults this option when
// binding.
void CSocket::reuseAddress(bool on) {
    throwIfNull(this, "this");
    requireSocket();
    setIntOption(SO_REUSEADDR, "SO_REUSEADDR", on ? 1 : 0);
}

void CSocket::reusePort(bool on) {
    throwIfNull(this, "this");
    requireSocket();
    setIntOption(SO_REUSEPORT, "SO_REUSEPORT", on ? 1 : 0);
}

void CSocket::setNonBlocking() {
    throwIfNull(this, "this");
    requireSocket();
    if (fcntl(m_socket, F_SETFL, O_NONBLOCK) == -1) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "setsockopt failed for O_NONBLOCK");
    }
    // Set only after fcntl has succeeded, so a failed call does not record the mode.
    m_nonBlocking = 1;
}

std::vector<CStringRef> CSocket::getIPAddresses(IPAddressKind kind) const {
    throwIfNull(this, "this");
    requireSocket();
    std::vector<CStringRef> texts;
    for (const InterfaceAddress &address : readInterfaceList()) {
        if (isListed(address, kind)) {
            texts.push_back(address.family == AF_INET ? CInetAddress::ipNumberToString(address.ipv4)
                                                      : ipv6Text(address.ipv6));
        }
    }
    return texts;
}

unsigned int CSocket::getIPAddress() const {
    throwIfNull(this, "this");
    requireSocket();
    uint32_t last = 0;
    for (const InterfaceAddress &address : readInterfaceList()) {
        if (address.family != AF_INET) {
            continue;
        }
        if (address.ipv4 != 0 && address.ipv4 != kLoopbackNumber) {
            return address.ipv4;
        }
        last = address.ipv4;
    }
    if (last == 0) {
        throwNoAddress();
    }
    return last;
}

CStringRef CSocket::getIPv6Address() const {
    throwIfNull(this, "this");
    requireSocket();
    // The first match in the system's order wins, and it may be a link-local address.
    for (const InterfaceAddress &address : readInterfaceList()) {
        if (address.family == AF_INET6 && !isLoopback(address)) {
            return ipv6Text(address.ipv6);
        }
    }
    throwNoAddress();
}

// The temporary probe lives until the call has returned its result; its destructor closes the
// socket.
std::vector<CStringRef> CSocket::getOurIPAddresses(IPAddressKind kind) {
    return newProbeSocket()->getIPAddresses(kind);
}

unsigned int CSocket::getOurIPAddress() { return newProbeSocket()->getIPAddress(); }

CStringRef CSocket::getOurIPv6Address() { return newProbeSocket()->getIPv6Address(); }

void CSocket::requireSocket() const {
    if (m_socket < 0) {
        CNullPointerException(CException::kNullPointerError, "Error: m_socket is null!").Throw();
    }
}

// Does not call requireSocket: without a socket the system rejects descriptor -1, which surfaces
// as a CSocketException and not as the CNullPointerException of requireSocket. The name serves
// only the error text.
void CSocket::getTimeOption(int option, const char *name, timeval *pTV) const {
    throwIfNull(this, "this");
    throwIfNull(pTV, "pTV");
    socklen_t length = sizeof *pTV;
    if (getsockopt(m_socket, SOL_SOCKET, option, pTV, &length) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "getsockopt failed for %s", name);
    }
}

void CSocket::setTimeOption(int option, const char *name, timeval *pTV) {
    throwIfNull(this, "this");
    throwIfNull(pTV, "pTV");
    if (setsockopt(m_socket, SOL_SOCKET, option, pTV, sizeof *pTV) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "setsockopt failed for %s", name);
    }
}

// Leaves the checks on the object, the socket and the value to its callers.
void CSocket::setIntOption(int option, const char *name, int value) {
    if (setsockopt(m_socket, SOL_SOCKET, option, &value, sizeof value) != 0) {
        internal::throwSystemError<CSocketException>(kinds::kSocket, errno, "setsockopt failed for %s", name);
    }
}

} // namespace tessik
