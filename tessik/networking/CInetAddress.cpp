/*
 * Converts IPv4 addresses between a host-order 32-bit number, dotted text and a "tcp" URL.
 * parseURL puts the URL through its checks in a fixed order, scans the host with scanDottedNumber
 * and builds the address from the resulting number. The text of such an address is therefore made
 * anew by ipNumberToString and may differ from the host as the URL spelled it.
 */
#include "tessik/networking/CInetAddress.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/networking/CSocket.h"
#include "tessik/url/CURL.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace tessik {

namespace {
// Room for the longest host name and its terminating zero.
constexpr size_t kHostNameCapacity = 256;
constexpr unsigned int kFirstPublicPort = 1024;

// One number as scanf's %d reads it (blanks, a sign, decimal digits), kept in
// 32 bits as the address arithmetic wants it; text moves past it.
std::optional<uint32_t> scanNumber(const char *&text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    if (!std::isdigit(static_cast<unsigned char>(*text))) {
        return std::nullopt;
    }
    uint32_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        // Unsigned arithmetic wraps modulo 2^32 instead of failing: 4294967297 is read as 1.
        value = value * 10u + uint32_t(*text++ - '0');
    }
    // The negative is taken modulo 2^32 as well, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

// a.b.c.d as a * 2^24 + b * 2^16 + c * 2^8 + d, in 32 bits.
std::optional<uint32_t> scanDottedNumber(const char *text) {
    uint32_t number = 0;
    for (int part = 0; part < 4; ++part) {
        // The first number has no dot before it, and the short circuit leaves text where it is for
        // part 0. For "1.2" the terminating zero fails this test at part 2, so nothing is read
        // beyond it.
        if (part > 0 && *text++ != '.') {
            return std::nullopt;
        }
        const std::optional<uint32_t> value = scanNumber(text);
        if (!value) {
            return std::nullopt;
        }
        number = number * 256u + *value;
    }
    return number;
}

// The URL's text for a message, its password masked.
CStringRef maskedText(CFURLRef url) { return CURLRef(new CURL(url))->getString(true); }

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
    // The shift binds tighter than the mask: for 0x0A010203, number >> 16 is 0x0A01 and the mask
    // keeps 1, the second octet.
    return CString::sprintf("%d.%d.%d.%d", int(number >> 24 & 0xFF), int(number >> 16 & 0xFF), int(number >> 8 & 0xFF),
                            int(number & 0xFF));
}

CStringRef CInetAddress::getHostName(bool preferAddress) {
    char name[kHostNameCapacity] = {};
    // The zeroed array and the size less one keep the name terminated even when the host's name is
    // cut off to fit.
    gethostname(name, sizeof name - 1);
    // The match is exact; a name such as "localhost.local" is answered as it stands.
    if (preferAddress && std::strcmp(name, "localhost") == 0) {
        return ipNumberToString(CSocket::getOurIPAddress());
    }
    return new CString(name, kCFStringEncodingUTF8);
}

CInetAddressRef CInetAddress::parseURL(CFURLRef url, unsigned short *port) {
    throwIfNull(url, "url");
    if (!CFURLCanBeDecomposed(url)) {
        CParamException(CException::kParamError, "provided string cannot be decomposed (bad url format) = '%s'",
                        maskedText(url)->getCharPtr())
            .Throw();
    }
    const platform::ScopedRef<CFStringRef> schemeRef(CFURLCopyScheme(url));
    throwIfNull(schemeRef.get(), "schemeRef");
    const CString scheme(schemeRef.get());
    if (!scheme.equals("tcp")) {
        CParamException(CException::kParamError, "protocol is not tcp (instead it's '%s')", scheme.getCharPtr())
            .Throw();
    }
    const platform::ScopedRef<CFStringRef> hostName(CFURLCopyHostName(url));
    throwIfNull(hostName.get(), "hostName");
    const CString host(hostName.get());
    const std::optional<uint32_t> number = scanDottedNumber(host.getCharPtr());
    if (!number) {
        CParamException(CException::kParamError, "couldn't parse the address into digits (got '%s')", host.getCharPtr())
            .Throw();
    }
    CInetAddressRef address(new CInetAddress(*number));
    // A URL without a port reports -1, which keeps its low 16 bits: 65535.
    const auto urlPort = static_cast<unsigned short>(CFURLGetPortNumber(url));
    // Port 0 and the 65535 of a URL without a port both pass this test, while 80 is refused.
    if (urlPort >= 1 && urlPort < kFirstPublicPort) {
        CParamException(CException::kParamError, "port must be in public range (>= 1024) [got %d]", int(urlPort))
            .Throw();
    }
    // The last step, as each refusal above throws before it is reached. A caller that does not
    // want the port passes null.
    if (port != nullptr) {
        *port = urlPort;
    }
    return address;
}

} // namespace tessik
