#include "tessik/networking/CInetAddress.h"

#include "tessik/base/Guards.h"
#include "tessik/networking/CSocket.h"

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

namespace tessik {

namespace {
// Room for the longest host name and its terminating zero.
constexpr size_t kHostNameCapacity = 256;
} // namespace

CInetAddress::CInetAddress() : m_number(0) {}

CInetAddress::CInetAddress(unsigned int number) : m_string(ipNumberToString(number)), m_number(number) {}

CInetAddress::CInetAddress(const CStringRef &text, const in_addr *address) : m_string(text), m_number(0) {
    throwIfNull(address, "address");
    m_number = ntohl(address->s_addr);
}

CInetAddress::CInetAddress(const CInetAddressRef &other) : m_string(other->m_string), m_number(other->m_number) {}

CInetAddress::~CInetAddress() = default;

unsigned int CInetAddress::asNumber() const {
    throwIfNull(this, "this");
    return m_number;
}

CStringRef CInetAddress::asString() const {
    throwIfNull(this, "this");
    return m_string;
}

const char *CInetAddress::asCString() const {
    throwIfNull(this, "this");
    // An address without text fails as a call on a missing string does.
    throwIfNull(m_string.get(), "this");
    return m_string->getCharPtr();
}

CStringRef CInetAddress::ipNumberToString(unsigned int number) {
    return CString::sprintf("%d.%d.%d.%d", int(number >> 24 & 0xFF), int(number >> 16 & 0xFF), int(number >> 8 & 0xFF),
                            int(number & 0xFF));
}

CStringRef CInetAddress::getHostName(bool preferAddress) {
    char name[kHostNameCapacity] = {};
    gethostname(name, sizeof name - 1);
    if (preferAddress && std::strcmp(name, "localhost") == 0) {
        return ipNumberToString(CSocket::getOurIPAddress());
    }
    return new CString(name, kCFStringEncodingUTF8);
}

} // namespace tessik
