// Base64 as property lists carry data: the standard alphabet ('+' and '/',
// '=' padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

// The decoded bytes; white space (space, tab, line breaks) anywhere is
// skipped. Nothing when a character is outside the alphabet, the groups are
// incomplete or padding stands anywhere but at the end.
std::optional<std::string> decodeBase64(std::string_view text);
// The bytes in Base64, padded, without line breaks.
std::string encodeBase64(std::string_view bytes);

} // namespace platform::cf
