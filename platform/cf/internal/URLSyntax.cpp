/*
 * Splits URL text into ranges and converts percent escapes. parseURL first checks the characters
 * of the whole text, so the later steps look only for separators. It then narrows a window,
 * position to end: the scheme and authority move the front, the fragment, query and parameters
 * move the back, and what remains is the path. The ranges are offsets into the caller's text, not
 * copies, so they have meaning only with that text.
 */
#include "platform/cf/internal/URLSyntax.h"

#include <array>
#include <cstring>

namespace platform::cf {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// strchr also finds the terminating zero of the set, so a zero byte has to be ruled out first.
bool isIn(const char *set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// What each byte may be in URL text, by a table made once.
enum CharacterClass : uint8_t {
    kEscaped = 0,     // must be escaped
    kSegment = 1,     // may stand in a path segment
    kSeparator = 2,   // / ; ? # [ ]
    kEscapeStart = 4, // %
};

constexpr std::array<uint8_t, 256> kCharacterClasses = [] {
    // Every byte starts as 0, which is kEscaped, so controls, spaces, quotes and bytes from 0x80
    // up are refused unless a step below lists them.
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            classes[c] = kSegment;
        }
    }
    for (const char ch : std::string_view("-_.!~*'():@&=+$,")) {
        classes[static_cast<unsigned char>(ch)] = kSegment;
    }
    // These may stand in URL text but not in a path segment, so escapePathBytes escapes them,
    // apart from a slash it is told to keep.
    for (const char ch : std::string_view("/;?#[]")) {
        classes[static_cast<unsigned char>(ch)] = kSeparator;
    }
    classes['%'] = kEscapeStart;
    return classes;
}();

// The first position from `from` on whose byte is in the short set, or npos:
// a few compares a byte where find_first_of searches the set for each.
size_t findAny(std::string_view text, size_t from, std::string_view set) {
    for (size_t i = from; i < text.size(); ++i) {
        for (const char c : set) {
            if (text[i] == c) {
                return i;
            }
        }
    }
    return std::string_view::npos;
}

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
uint8_t classOf(char c) { return kCharacterClasses[static_cast<unsigned char>(c)]; }

bool isSegmentCharacter(char c) { return classOf(c) == kSegment; }

bool isURLText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t characterClass = classOf(text[i]);
        if (characterClass == kEscapeStart) {
            // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below size 3,
            // while "%4" stops here before reading past its end.
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
                return false;
            }
            i += 2;
        } else if (characterClass == kEscaped) {
            return false;
        }
    }
    return true;
}

// The length of a scheme at the start of text followed by ':', or 0.
size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) {
        return 0;
    }
    size_t length = 1;
    // Stops at the first character a scheme cannot hold, so the colon in "a/b:c" does not make a
    // scheme, while "http:" gives 4.
    while (length < text.size() && (isAlpha(text[length]) || isDigit(text[length]) || isIn("+-.", text[length]))) {
        ++length;
    }
    return length < text.size() && text[length] == ':' ? length : 0;
}

// Reads "[user[:password]@]host[:port]" at range into parts.
bool parseAuthority(std::string_view text, TextRange range, URLParts &parts) {
    const std::string_view authority = range.of(text);
    size_t hostStart = 0;
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        // The first colon splits the user information, so a password may contain colons but a user
        // may not.
        const size_t colon = authority.substr(0, at).find(':');
        if (colon == std::string_view::npos) {
            parts.user = TextRange{range.start, at};
        } else {
            parts.user = TextRange{range.start, colon};
            parts.password = TextRange{range.start + colon + 1, at - colon - 1};
        }
        hostStart = at + 1;
    }
    std::string_view hostPort = authority.substr(hostStart);
    size_t hostEnd = hostPort.size();
    size_t portStart = std::string_view::npos;
    // Brackets come first because the address inside has colons of its own, which the plain search
    // below would take for the port's.
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos || (close + 1 < hostPort.size() && hostPort[close + 1] != ':')) {
            return false;
        }
        // For "[::1]:80", close is 4: the host has length 3, and the port starts at 6, past the
        // bracket and its colon.
        parts.host = TextRange{range.start + hostStart + 1, close - 1};
        if (close + 1 < hostPort.size()) {
            portStart = close + 2;
        }
    } else {
        if (findAny(hostPort, 0, "[]") != std::string_view::npos) {
            return false;
        }
        const size_t colon = hostPort.find(':');
        if (colon != std::string_view::npos) {
            hostEnd = colon;
            portStart = colon + 1;
        }
        parts.host = TextRange{range.start + hostStart, hostEnd};
    }
    // With no colon, or nothing after it, the port stays at -1 and the authority is still valid.
    if (portStart == std::string_view::npos || portStart == hostPort.size()) {
        return true;
    }
    const std::string_view port = hostPort.substr(portStart);
    // Five digits reach at most 99999, so the sum below cannot overflow before the range check at
    // the end.
    if (port.size() > 5) {
        return false;
    }
    int32_t number = 0;
    for (char c : port) {
        if (!isDigit(c)) {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    parts.port = number;
    return number <= 65535;
}

} // namespace

std::optional<URLParts> parseURL(std::string_view text) {
    if (!isURLText(text)) {
        return std::nullopt;
    }
    URLParts parts;
    size_t end = text.size();
    size_t position = schemeLength(text);
    if (position > 0) {
        parts.scheme = TextRange{0, position};
        ++position;
        if (position == text.size() || text[position] != '/') {
            parts.decomposable = false;
            parts.path = TextRange{position, end - position};
            return parts;
        }
    }
    // The fragment is cut off before the other parts, so a '?', ';' or '/' inside it does not
    // count as a separator.
    if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = TextRange{hash + 1, end - hash - 1};
        end = hash;
    }
    if (text.substr(position, 2) == "//") {
        parts.hasAuthority = true;
        position += 2;
        // The search covers the whole text and may find a separator inside the fragment, or none
        // at all; min holds the authority to the part before the '#'.
        const size_t authorityEnd = std::min(findAny(text, position, "/;?"), end);
        if (!parseAuthority(text, TextRange{position, authorityEnd - position}, parts)) {
            return std::nullopt;
        }
        position = authorityEnd;
    }
    // Brackets belong to an IPv6 host alone.
    if (findAny(text, position, "[]") != std::string_view::npos) {
        return std::nullopt;
    }
    // npos is not below end, so one compare covers both a missing '?' and one inside the fragment.
    if (const size_t question = text.find('?', position); question < end) {
        parts.query = TextRange{question + 1, end - question - 1};
        end = question;
    }
    // Coming after the query, this leaves a ';' there alone: "a?b;c" has the query "b;c" and no
    // parameters.
    if (const size_t semicolon = text.find(';', position); semicolon < end) {
        parts.parameters = TextRange{semicolon + 1, end - semicolon - 1};
        end = semicolon;
    }
    parts.path = TextRange{position, end - position};
    return parts;
}

std::string escapePathBytes(std::string_view bytes, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        // '%' is not a segment character, so text that is already escaped is escaped again: "%41"
        // becomes "%2541".
        if (isSegmentCharacter(byte) || (keepSlash && byte == '/')) {
            text += byte;
        } else {
            // Made unsigned so that the shift gives an index from 0 to 15: 0xE9 becomes "%E9".
            const auto value = static_cast<unsigned char>(byte);
            text += '%';
            text += kHex[value >> 4];
            text += kHex[value & 0x0F];
        }
    }
    return text;
}

std::optional<std::string> unescapeBytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "%2F" gives 2 << 4 | 15 = 47, a slash. "%00" puts a
        // zero byte in the result, so use its size, not a terminator.
        bytes += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
        i += 2;
    }
    return bytes;
}

} // namespace platform::cf
