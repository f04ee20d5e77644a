// The syntax of URL text (RFC 1808 with RFC 2396's characters): splitting a
// text into its parts, and percent escapes on bytes.
//
// URL text is ASCII: letters, digits, - _ . ! ~ * ' ( ) ; / ? : @ & = + $ ,
// '#', '[' and ']' (for an IPv6 host) and escapes, '%' with two hexadecimal
// digits. Everything else must be escaped. The parts, in order:
//   [scheme ":"] ["//" [user [":" password] "@"] host [":" port]]
//   path [";" parameters] ["?" query] ["#" fragment]
// The authority ends at the first '/', ';' or '?'; the user information at
// its last '@'. A text with a scheme whose remainder neither starts with
// "//" nor with '/' ("mailto:a@b.c") cannot be decomposed: it has only a
// scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

// A part of the text, without its separators.
struct TextRange {
    size_t start = 0;
    size_t length = 0;

    std::string_view of(std::string_view text) const { return text.substr(start, length); }
};

// Absent parts are empty optionals; a present part may be empty ("file:///x;"
// has an empty parameter string).
struct URLParts {
    std::optional<TextRange> scheme;
    std::optional<TextRange> user;
    std::optional<TextRange> password;
    std::optional<TextRange> host; // without the brackets of an IPv6 address
    std::optional<TextRange> parameters;
    std::optional<TextRange> query;
    std::optional<TextRange> fragment;
    TextRange path;
    int32_t port = -1;
    bool hasAuthority = false;
    bool decomposable = true;
};

// Empty optional when the text is no URL text: a character that must be
// escaped, a '%' without two hexadecimal digits, a malformed IPv6 host, or a
// port that is not a number from 0 to 65535.
std::optional<URLParts> parseURL(std::string_view text);

// Escapes every byte but letters, digits and - _ . ! ~ * ' ( ) : @ & = + $ ,
// (what may stand in a path segment unescaped, ';' excepted, since it would
// begin the parameters), and '/' when keepSlash is true.
std::string escapePathBytes(std::string_view bytes, bool keepSlash);

// The bytes with every escape replaced; empty optional for a malformed escape.
std::optional<std::string> unescapeBytes(std::string_view text);

} // namespace platform::cf
