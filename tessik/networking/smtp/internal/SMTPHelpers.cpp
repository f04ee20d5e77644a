/*
 * Stateless helpers for the SMTP dialogue: they class reply codes, step through received text line
 * by line, resolve a host name to an IPv4 socket address and test for 7-bit text. The text helpers
 * work on a range given by the caller and need no terminating null.
 */
#include "tessik/networking/smtp/internal/SMTPHelpers.h"

#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace tessik::internal {

bool isOK(int code) { return code >= 200 && code <= 299; }

const char *find_next_line(const char *start, const char *end) {
    const char *at = start;
    while (at < end) {
        if (*at == '\r') {
            // The bound is tested first, so at[1] is not read when the CR is the last byte.
            if (at + 1 < end && at[1] == '\n') {
                return at + 2;
            }
            at += 2; // a CR alone is passed over with the byte after it
            continue;
        }
        ++at;
    }
    return end;
}

bool find_address(sockaddr_in &address, const char *host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool is_7bit_safe(const char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace tessik::internal
