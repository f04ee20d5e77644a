/*
 * Implements the string calls on NSString and NSMutableString objects, working on the UTF-8 bytes
 * a string keeps where that is enough and on its UTF-16 units otherwise. Arguments are checked
 * first, by text, mutableText and unitsInRange or in the call itself, and a null string or bad
 * range stops the process. Conversions that fail give null or false instead. Comparison picks one
 * of three routines by option and by the forms at hand, and both numeric calls cut out the number
 * with leadingNumber before the C library parses it.
 */
#include "platform/cf/CFString.h"

#include "platform/cf/internal/CLocale.h"
#include "platform/cf/internal/CaseFolding.h"
#include "platform/cf/internal/StringFormatter.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSMutableString.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

using platform::stopOnMisuse;

namespace {

const NSString &text(CFStringRef string, const char *call) {
    if (string == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *string;
}

NSMutableString &mutableText(CFMutableStringRef string, const char *call) {
    if (string == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *string;
}

// Returns a view into the string's own units, not a copy, so it holds only while the string lives
// and stays unchanged.
std::u16string_view unitsInRange(const NSString &string, CFRange range, const char *call) {
    const auto length = static_cast<CFIndex>(string.length());
    // The last test subtracts instead of adding location and length, whose sum could overflow.
    // With 5 units, location 3 and length 3, it finds 3 > 2 and stops; location 5 with length 0 is
    // a valid empty range.
    if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location) {
        stopOnMisuse(call, "called with a range outside the text");
    }
    return std::u16string_view(string.units()).substr(range.location, range.length);
}

// Passes a failed conversion on as a null string.
CFStringRef created(std::optional<std::u16string> units) { return units ? new NSString(std::move(*units)) : nullptr; }

CFStringRef createdFromBytes(std::string_view bytes, CFStringEncoding encoding, bool externalRepresentation) {
    // UTF-8 and Mac Roman texts are kept as UTF-8, their units made on demand.
    if (encoding == kCFStringEncodingUTF8) {
        // Counting the units also validates the bytes: without a count there is no string.
        const auto unitCount = platform::utf8UnitCount(bytes);
        return unitCount ? NSString::withUTF8(bytes, *unitCount) : nullptr;
    }
    if (encoding == kCFStringEncodingMacRoman) {
        // ASCII bytes mean the same in Mac Roman and UTF-8, one unit per byte, so they need no
        // conversion and the byte count serves as the unit count.
        return platform::isASCII(bytes) ? NSString::withUTF8(bytes, bytes.size()) : NSString::withMacRoman(bytes);
    }
    return created(platform::decodeText(bytes, encoding, externalRepresentation));
}

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Reads a text as the UTF-16 units of its simple case folding, one at a time.
class FoldedUnits {
  public:
    explicit FoldedUnits(std::u16string_view units) : m_units(units) {}

    // Gives the next folded unit, or returns false at the end and leaves unit as it was. A
    // character beyond 0xFFFF takes two calls: the first returns its high surrogate and parks the
    // low one in m_pending.
    bool next(char16_t &unit) {
        if (m_pending != 0) {
            unit = m_pending;
            m_pending = 0;
            return true;
        }
        if (m_position == m_units.size()) {
            return false;
        }
        char32_t codePoint = m_units[m_position++];
        if (isHighSurrogate(static_cast<char16_t>(codePoint)) && m_position < m_units.size() &&
            isLowSurrogate(m_units[m_position])) {
            // Joins a surrogate pair into one code point, since folding works on whole characters:
            // 0xD801 0xDC00 gives 0x10000 + (1 << 10) + 0 = 0x10400. A surrogate without its
            // partner is passed to foldCase alone.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (m_units[m_position++] - 0xDC00);
        }
        codePoint = platform::cf::foldCase(codePoint);
        if (codePoint < 0x10000) {
            unit = static_cast<char16_t>(codePoint);
        } else {
            // Splits the folded character into a pair again: 0x10428 gives 0xD801 now and 0xDC28
            // on the next call.
            unit = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            m_pending = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        return true;
    }

    // Whether both readers stand before the same unit that is no surrogate,
    // which folds the same way in both.
    bool sharesNextUnitWith(const FoldedUnits &other) const {
        // Surrogates are left to next, because stepping over a high surrogate alone would separate
        // it from its low half and the pair would no longer be folded as one character.
        return m_pending == 0 && other.m_pending == 0 && m_position < m_units.size() &&
               other.m_position < other.m_units.size() && m_units[m_position] == other.m_units[other.m_position] &&
               !isSurrogate(m_units[m_position]);
    }
    // Call it only after sharesNextUnitWith returned true, which guarantees that a unit is left
    // and none is pending.
    void skipUnit() { ++m_position; }

  private:
    std::u16string_view m_units;
    size_t m_position = 0;
    // The low surrogate still to be returned, or 0 for none; a low surrogate is at least 0xDC00,
    // so 0 cannot be mistaken for one.
    char16_t m_pending = 0;
};

// Simple case folding keeps every character in its plane, so the folded
// text has as many units as the text, each at the same position.
std::u16string folded(std::u16string_view units) {
    std::u16string result;
    result.reserve(units.size());
    FoldedUnits reader(units);
    for (char16_t unit = 0; reader.next(unit);) {
        result += unit;
    }
    return result;
}

// For operands already known to differ: equal ones would come out as greater.
CFComparisonResult ordered(bool less) { return less ? kCFCompareLessThan : kCFCompareGreaterThan; }

// Compares four units at a time while they are equal, then unit by unit.
CFComparisonResult compareUnits(std::u16string_view first, std::u16string_view second) {
    const size_t length = std::min(first.size(), second.size());
    size_t i = 0;
    for (uint64_t a = 0, b = 0; i + 4 <= length; i += 4) {
        // Copying with memcpy allows the load at any alignment.
        std::memcpy(&a, first.data() + i, sizeof a);
        std::memcpy(&b, second.data() + i, sizeof b);
        // The words are tested for equality only. Their numeric order depends on the host's byte
        // order, so the loop below starts again at this block and finds the differing unit.
        if (a != b) {
            break;
        }
    }
    for (; i < length; ++i) {
        if (first[i] != second[i]) {
            return ordered(first[i] < second[i]);
        }
    }
    // When one text is the beginning of the other, the shorter comes first.
    return first.size() == second.size() ? kCFCompareEqualTo : ordered(first.size() < second.size());
}

// The first UTF-16 unit of the character a UTF-8 sequence starts, and its
// code point: the units of two characters order as these pairs do.
std::pair<char32_t, char32_t> utf16Order(const unsigned char *bytes) {
    // The bytes must start a complete, valid sequence, since the lead byte alone decides how many
    // more are read.
    char32_t codePoint = bytes[0];
    if (codePoint >= 0xF0) {
        codePoint =
            ((codePoint & 0x07) << 18) | ((bytes[1] & 0x3Fu) << 12) | ((bytes[2] & 0x3Fu) << 6) | (bytes[3] & 0x3Fu);
    } else if (codePoint >= 0xE0) {
        codePoint = ((codePoint & 0x0F) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
    } else if (codePoint >= 0xC0) {
        codePoint = ((codePoint & 0x1F) << 6) | (bytes[1] & 0x3Fu);
    }
    // The first unit has to lead because surrogates sort below 0xE000 to 0xFFFF: U+10000 starts
    // with 0xD800 and so comes before U+FFFD, although its code point and its UTF-8 bytes are
    // greater. The code point settles characters that share a high surrogate, such as U+10000 and
    // U+10001.
    const char32_t firstUnit = codePoint < 0x10000 ? codePoint : 0xD800 + ((codePoint - 0x10000) >> 10);
    return {firstUnit, codePoint};
}

// Compares the UTF-16 units of two UTF-8 texts without making them: the
// texts agree up to the character in which their bytes first differ, whose
// units decide.
CFComparisonResult compareUTF8(std::string_view first, std::string_view second) {
    const size_t length = std::min(first.size(), second.size());
    size_t at = 0;
    for (uint64_t a = 0, b = 0; at + sizeof a <= length; at += sizeof a) {
        std::memcpy(&a, first.data() + at, sizeof a);
        std::memcpy(&b, second.data() + at, sizeof b);
        if (a != b) {
            break;
        }
    }
    // Finds the exact byte, within the block that differed or in the last bytes that fill no
    // block.
    while (at < length && first[at] == second[at]) {
        ++at;
    }
    if (at == length) {
        return first.size() == second.size() ? kCFCompareEqualTo : ordered(first.size() < second.size());
    }
    // Steps back from a continuation byte to the start of its character. C3 A9 and C3 A8 differ at
    // index 1, so both are decoded from index 0, as 0xE9 and 0xE8. Testing the first text is
    // enough: the bytes before this point are equal, so both characters start at the same place.
    while (at > 0 && (static_cast<unsigned char>(first[at]) & 0xC0) == 0x80) {
        --at;
    }
    return ordered(utf16Order(reinterpret_cast<const unsigned char *>(first.data() + at)) <
                   utf16Order(reinterpret_cast<const unsigned char *>(second.data() + at)));
}

CFComparisonResult compareFolded(std::u16string_view first, std::u16string_view second) {
    FoldedUnits a(first);
    FoldedUnits b(second);
    for (;;) {
        // Equal units fold alike, so long equal stretches pass without a call to foldCase.
        if (a.sharesNextUnitWith(b)) {
            a.skipUnit();
            b.skipUnit();
            continue;
        }
        char16_t unitA = 0;
        char16_t unitB = 0;
        const bool moreA = a.next(unitA);
        const bool moreB = b.next(unitB);
        // At least one text has ended: the one with units left is the greater, and two that end
        // together are equal.
        if (!moreA || !moreB) {
            return moreA ? kCFCompareGreaterThan : moreB ? kCFCompareLessThan : kCFCompareEqualTo;
        }
        if (unitA != unitB) {
            return unitA < unitB ? kCFCompareLessThan : kCFCompareGreaterThan;
        }
    }
}

void checkCompareOptions(CFStringCompareFlags options, const char *call) {
    // Any bit besides the case-insensitive one stops the process instead of being ignored.
    if ((options & ~CFStringCompareFlags{kCFCompareCaseInsensitive}) != 0) {
        stopOnMisuse(call, "called with an unsupported option");
    }
}

bool isWhiteSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }
bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The decimal number at the start of a text, after white space, as ASCII.
std::string leadingNumber(std::u16string_view units, bool withFraction) {
    size_t position = 0;
    while (position < units.size() && isWhiteSpace(units[position])) {
        ++position;
    }
    std::string number;
    auto takeDigits = [&] {
        size_t count = 0;
        for (; position < units.size() && isDigit(units[position]); ++position, ++count) {
            number += static_cast<char>(units[position]);
        }
        return count;
    };
    if (position < units.size() && (units[position] == u'-' || units[position] == u'+')) {
        number += static_cast<char>(units[position++]);
    }
    // Digits on either side of the point count together, so ".5" and "5." are numbers while "."
    // and "-" are not.
    size_t digits = takeDigits();
    if (withFraction && position < units.size() && units[position] == u'.') {
        number += '.';
        ++position;
        digits += takeDigits();
    }
    if (digits == 0) {
        return std::string();
    }
    if (withFraction && position < units.size() && (units[position] == u'e' || units[position] == u'E')) {
        // An exponent counts only with digits.
        const size_t mantissaSize = number.size();
        // The exponent is added on trial and cut off again if no digit follows: "2.5e+x" grows to
        // "2.5e+" and is then resized to the 3 characters of "2.5".
        number += 'e';
        ++position;
        if (position < units.size() && (units[position] == u'-' || units[position] == u'+')) {
            number += static_cast<char>(units[position++]);
        }
        if (takeDigits() == 0) {
            number.resize(mantissaSize);
        }
    }
    return number;
}

} // namespace

CFStringEncoding CFStringGetSystemEncoding() { return kCFStringEncodingMacRoman; }

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        return length;
    case kCFStringEncodingUnicode:
        return length * 2;
    case kCFStringEncodingUTF8:
        // A unit below the surrogates or above them takes up to 3 bytes, and a surrogate pair
        // takes 4 for two units, so 3 per unit is enough.
        return length * 3;
    default:
        return kCFNotFound;
    }
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cString, CFStringEncoding encoding) {
    if (cString == nullptr) {
        stopOnMisuse("CFStringCreateWithCString", "called with NULL");
    }
    return createdFromBytes(std::string_view(cString, std::strlen(cString)), encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex byteCount, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
    if (byteCount < 0 || (bytes == nullptr && byteCount > 0)) {
        stopOnMisuse("CFStringCreateWithBytes", "called without its bytes");
    }
    const std::string_view view(reinterpret_cast<const char *>(bytes), static_cast<size_t>(byteCount));
    return createdFromBytes(view, encoding, isExternalRepresentation != 0);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *characters, CFIndex count) {
    if (count < 0 || (characters == nullptr && count > 0)) {
        stopOnMisuse("CFStringCreateWithCharacters", "called without its characters");
    }
    return new NSString(std::u16string(characters, characters + count));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef string, CFRange range) {
    const auto &source = text(string, "CFStringCreateWithSubstring");
    return new NSString(std::u16string(unitsInRange(source, range, "CFStringCreateWithSubstring")));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string) {
    const auto &source = text(string, "CFStringCreateCopy");
    // An immutable string never changes, so its copy may be itself.
    if (dynamic_cast<const NSMutableString *>(&source) == nullptr) {
        // The caller will release the result like any new reference, so the shared object has to
        // gain one.
        CFRetain(&source);
        return &source;
    }
    // A mutable source must be copied, as it may change later. Its UTF-8 form is used when it has
    // one; a text with an unpaired surrogate has none and is copied by units.
    if (source.utf8() != nullptr) {
        return NSString::withUTF8(std::string_view(source.utf8(), source.utf8Length()), source.length());
    }
    return new NSString(source.units());
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength) {
    if (maxLength < 0) {
        stopOnMisuse("CFStringCreateMutable", "called with a negative maximum length");
    }
    return new NSMutableString(std::u16string(), maxLength);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex maxLength, CFStringRef string) {
    const auto &source = text(string, "CFStringCreateMutableCopy");
    if (maxLength < 0) {
        stopOnMisuse("CFStringCreateMutableCopy", "called with a negative maximum length");
    }
    return new NSMutableString(source.units(), maxLength);
}

void CFStringAppend(CFMutableStringRef string, CFStringRef appended) {
    auto &target = mutableText(string, "CFStringAppend");
    target.appendUnits(text(appended, "CFStringAppend").units());
}

CFTypeID CFStringGetTypeID() { return platform::kStringTypeID; }

CFIndex CFStringGetLength(CFStringRef string) {
    return static_cast<CFIndex>(text(string, "CFStringGetLength").length());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index) {
    // Asking for a range of one unit makes an index equal to the length fail too, so element 0 of
    // the view always exists.
    return unitsInRange(text(string, "CFStringGetCharacterAtIndex"), CFRangeMake(index, 1),
                        "CFStringGetCharacterAtIndex")[0];
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar *buffer) {
    const auto units = unitsInRange(text(string, "CFStringGetCharacters"), range, "CFStringGetCharacters");
    if (buffer == nullptr && !units.empty()) {
        stopOnMisuse("CFStringGetCharacters", "called without a buffer");
    }
    std::copy(units.begin(), units.end(), buffer);
}

const char *CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
    const auto &source = text(string, "CFStringGetCStringPtr");
    // Mac Roman and UTF-8 agree only on ASCII, so any other text gets null here for Mac Roman and
    // has to be converted by the caller.
    if (encoding == kCFStringEncodingUTF8 || (encoding == kCFStringEncodingMacRoman && source.isASCII())) {
        return source.utf8();
    }
    return nullptr;
}

Boolean CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const auto &source = text(string, "CFStringGetCString");
    // An unusable buffer is answered with false, unlike a null string, which stops the process.
    if (buffer == nullptr || bufferSize < 1) {
        return false;
    }
    // Set before anything can fail, so that each later return of false leaves an empty C string.
    buffer[0] = '\0';
    // Owns the converted bytes that the view below may point into, so it must live until they are
    // copied.
    std::optional<std::string> converted;
    std::string_view bytes;
    if (const char *direct = CFStringGetCStringPtr(string, encoding)) {
        bytes = direct;
    } else if ((converted = platform::encodeText(source.units(), encoding))) {
        bytes = *converted;
    } else {
        return false;
    }
    // Equality fails as well, because the terminator needs a byte: 5 bytes of text require a
    // bufferSize of 6.
    if (static_cast<CFIndex>(bytes.size()) >= bufferSize) {
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

CFComparisonResult CFStringCompare(CFStringRef first, CFStringRef second, CFStringCompareFlags options) {
    const auto &a = text(first, "CFStringCompare");
    const auto &b = text(second, "CFStringCompare");
    checkCompareOptions(options, "CFStringCompare");
    if ((options & kCFCompareCaseInsensitive) != 0) {
        return compareFolded(a.units(), b.units());
    }
    // Comparing the kept UTF-8 avoids making units. If either text lacks that form, both are
    // compared by units, which gives the same order.
    if (a.utf8() != nullptr && b.utf8() != nullptr) {
        return compareUTF8(std::string_view(a.utf8(), a.utf8Length()), std::string_view(b.utf8(), b.utf8Length()));
    }
    return compareUnits(a.units(), b.units());
}

Boolean CFStringFindWithOptions(CFStringRef string, CFStringRef sought, CFRange range, CFStringCompareFlags options,
                                CFRange *result) {
    const auto within = unitsInRange(text(string, "CFStringFindWithOptions"), range, "CFStringFindWithOptions");
    const auto &wanted = text(sought, "CFStringFindWithOptions").units();
    checkCompareOptions(options, "CFStringFindWithOptions");
    // Tested after the range and option checks, so misuse is still reported for an empty sought
    // text.
    if (wanted.empty()) {
        return false;
    }
    // Both sides are folded before the search. Folding keeps positions, so an index in the folded
    // text is valid in the original too.
    const size_t found =
        (options & kCFCompareCaseInsensitive) != 0 ? folded(within).find(folded(wanted)) : within.find(wanted);
    if (found == std::u16string_view::npos) {
        return false;
    }
    // The search counts from the start of the range, so its location is added back: a match at 2
    // in a range starting at 4 is reported at 6. When nothing is found, *result is left untouched.
    if (result != nullptr) {
        *result = CFRangeMake(range.location + static_cast<CFIndex>(found), static_cast<CFIndex>(wanted.size()));
    }
    return true;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFTypeRef, CFStringRef format, va_list arguments) {
    return created(platform::cf::formatText(text(format, "CFStringCreateWithFormatAndArguments").units(), arguments));
}

SInt32 CFStringGetIntValue(CFStringRef string) {
    // Without the fraction the number ends at the point, so "3.9" gives 3.
    const std::string number = leadingNumber(text(string, "CFStringGetIntValue").units(), false);
    if (number.empty()) {
        return 0;
    }
    // Text too long even for 64 bits saturates in strtoll, and the clamp then narrows it:
    // "99999999999" gives 2147483647.
    const long long value = std::strtoll(number.c_str(), nullptr, 10);
    return static_cast<SInt32>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

double CFStringGetDoubleValue(CFStringRef string) {
    const std::string number = leadingNumber(text(string, "CFStringGetDoubleValue").units(), true);
    // leadingNumber always writes '.' as the decimal point, so parsing must use the C locale;
    // under a locale with a decimal comma the fraction would be lost.
    return number.empty() ? 0.0 : strtod_l(number.c_str(), nullptr, platform::cf::cLocale());
}
