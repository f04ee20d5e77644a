// Raising a failed socket call: CSocketException (type 5) with the error
// number and "System Error = %d {%s}" followed directly by the formatted
// text. Callers read errno before they build the arguments.
#pragma once

namespace tessik::internal {

[[noreturn, gnu::format(printf, 2, 3)]] void throwSocketError(int error, const char *format, ...);

} // namespace tessik::internal
