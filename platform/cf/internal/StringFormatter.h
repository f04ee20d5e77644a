// The base library's string formatter: printf conversions, always in the
// C locale, plus %@ for an object's text and the 64-bit "%qd"/"%qu".
//
// %@ takes a CFTypeRef (a string, or any object, printed as its
// description) and prints "(null)" for null; %s takes UTF-8 text, "(null)"
// for null. A format it cannot follow (an unknown conversion, %n, a
// positional argument, a length modifier on %@ or %c or %s) or output that is
// not UTF-8 gives no text. Arguments are read from `arguments` in order, as
// vprintf reads them.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

std::optional<std::u16string> formatText(std::u16string_view format, va_list arguments);

} // namespace platform::cf
