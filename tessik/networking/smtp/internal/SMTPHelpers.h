// The SMTP client's helpers: reply codes, reply lines, name resolution and
// the 7-bit test (which the dialogue does not use: 8-bit text goes out as it
// is).
#pragma once

#include <cstddef>
#include <netinet/in.h>

namespace tessik::internal {

// 200 to 299.
bool isOK(int code);
// Just after the next CR LF from start, or end; a CR not followed by LF is
// passed over with the byte after it.
const char *find_next_line(const char *start, const char *end);
// The first IPv4 address of host (getaddrinfo) with port, in address
// (cleared first); false when the name does not resolve.
bool find_address(sockaddr_in &address, const char *host, int port);
// Every byte below 0x80 (an empty range counts).
bool is_7bit_safe(const char *bytes, size_t length);

} // namespace tessik::internal
