/*
 * Converts URL text to and from percent escapes, working on UTF-16 units but treating a surrogate
 * pair as one character. Adding escapes decides for each character whether it stays, and otherwise
 * writes the bytes of its encoded form. Removing them gathers a run of adjacent escapes into
 * bytes, decodes the run as a whole, and then walks the characters and the original escapes side
 * by side to keep the escapes that were asked for. Any failure gives up the whole result.
 */
#include "platform/cf/CFURL.h"

#include "platform/internal/HexDigit.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSString.h"

#include <cstring>
#include <optional>

using platform::stopOnMisuse;

namespace {

using platform::hexValue;

// As '%' is in the list, existing escapes pass through: "%20" does not become "%2520".
constexpr const char *kLegalPunctuation = "-_.!~*'();/?:@&=+$,%#";

bool isLegalInURL(std::u16string_view character) {
    if (character.size() != 1 || character[0] >= 0x80) {
        return false;
    }
    const auto unit = static_cast<char>(character[0]);
    // strchr also finds the terminating zero of the list, so a zero unit has to be ruled out
    // first.
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') ||
           (unit != '\0' && std::strchr(kLegalPunctuation, unit) != nullptr);
}

// A null set holds nothing. A surrogate pair is looked up as two adjacent units.
bool isIn(CFStringRef set, std::u16string_view character) {
    return set != nullptr && set->units().find(character) != std::u16string::npos;
}

// The units of the character (one code point) that starts at position.
std::u16string_view characterAt(std::u16string_view units, size_t position) {
    // An unpaired surrogate comes back as a single unit, so a caller's walk still moves forward.
    const bool pair = units[position] >= 0xD800 && units[position] <= 0xDBFF && position + 1 < units.size() &&
                      units[position + 1] >= 0xDC00 && units[position + 1] <= 0xDFFF;
    return units.substr(position, pair ? 2 : 1);
}

void appendEscapes(std::u16string &text, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char byte : bytes) {
        // A plain char may be signed; without the cast a byte such as 0xC3 could give a negative
        // index. Here it gives 12 and 3, written as "%C3".
        const auto value = static_cast<unsigned char>(byte);
        text += u'%';
        text += static_cast<char16_t>(kHex[value >> 4]);
        text += static_cast<char16_t>(kHex[value & 0x0F]);
    }
}

// Reads the run of escapes that starts at position into bytes; returns the
// position after it, or npos for a malformed escape.
size_t readEscapes(std::u16string_view units, size_t position, std::string &bytes) {
    while (position < units.size() && units[position] == u'%') {
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 reaches it, so it is
        // malformed.
        if (position + 2 >= units.size()) {
            return std::u16string_view::npos;
        }
        const int high = hexValue(units[position + 1]);
        const int low = hexValue(units[position + 2]);
        if (high < 0 || low < 0) {
            return std::u16string_view::npos;
        }
        bytes += static_cast<char>(high << 4 | low);
        position += 3;
    }
    return position;
}

// The number of bytes, and so of escapes, the character had in its run: U+00E9 takes 2, U+20AC
// takes 3, a surrogate pair 4.
size_t utf8Length(std::u16string_view character) {
    if (character.size() == 2) {
        return 4;
    }
    return character[0] < 0x80 ? 1 : character[0] < 0x800 ? 2 : 3;
}

// Appends the characters of a decoded run; those in the set keep their
// escapes (3 units of the run's text per byte).
void appendUnescaped(std::u16string &text, std::u16string_view decoded, std::u16string_view escaped,
                     CFStringRef leaveEscaped) {
    // For the run "%2F%C3%A9" with '/' in the set, the first character keeps its 3 units "%2F";
    // the second takes the place of the remaining 6.
    for (size_t position = 0; position < decoded.size();) {
        const auto character = characterAt(decoded, position);
        const size_t escapedSize = utf8Length(character) * 3;
        text += isIn(leaveEscaped, character) ? escaped.substr(0, escapedSize) : character;
        // Both walks must advance by the same character, whether or not its escapes were kept.
        escaped.remove_prefix(escapedSize);
        position += character.size();
    }
}

} // namespace

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding) {
    if (originalString == nullptr) {
        stopOnMisuse("CFURLCreateStringByAddingPercentEscapes", "called with NULL");
    }
    const std::u16string_view units = originalString->units();
    std::u16string text;
    for (size_t position = 0; position < units.size();) {
        const auto character = characterAt(units, position);
        position += character.size();
        if (isIn(charactersToLeaveUnescaped, character) ||
            (isLegalInURL(character) && !isIn(legalURLCharactersToBeEscaped, character))) {
            text += character;
            continue;
        }
        // The character is encoded whole, as half a surrogate pair has no form of its own.
        const auto bytes = platform::encodeText(character, encoding);
        if (!bytes) {
            return nullptr;
        }
        appendEscapes(text, *bytes);
    }
    return new NSString(std::move(text));
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped) {
    if (originalString == nullptr) {
        stopOnMisuse("CFURLCreateStringByReplacingPercentEscapes", "called with NULL");
    }
    const std::u16string_view units = originalString->units();
    // With no set the text is copied without being looked at, so even a malformed escape gives no
    // null result here.
    if (charactersToLeaveEscaped == nullptr) {
        return new NSString(std::u16string(units));
    }
    std::u16string text;
    for (size_t position = 0; position < units.size();) {
        if (units[position] != u'%') {
            text += units[position++];
            continue;
        }
        std::string bytes;
        const size_t end = readEscapes(units, position, bytes);
        if (end == std::u16string_view::npos) {
            return nullptr;
        }
        // One character's bytes may spread over several escapes, so only the complete run can be
        // decoded: neither half of "%C3%A9" is UTF-8 alone.
        const auto decoded = platform::decodeText(bytes, kCFStringEncodingUTF8, false);
        if (!decoded) {
            return nullptr;
        }
        appendUnescaped(text, *decoded, units.substr(position, end - position), charactersToLeaveEscaped);
        position = end;
    }
    return new NSString(std::move(text));
}
