#include "platform/objc/NSString.h"

#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSCharacterSet.h"
#include "platform/objc/NSMutableString.h"

#include <cstring>
#include <functional>

namespace {

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every unpaired surrogate replaced by U+FFFD.
std::u16string withoutUnpairedSurrogates(std::u16string units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            ++i;
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            units[i] = u'\uFFFD';
        }
    }
    return units;
}

} // namespace

NSString::NSString(std::u16string units) { setUnits(std::move(units)); }

NSString::NSString(std::u16string units, std::string utf8) { setUnits(std::move(units), std::move(utf8)); }

void NSString::setUnits(std::u16string units) {
    auto utf8 = platform::encodeText(units, kCFStringEncodingUTF8);
    if (utf8) {
        setUnits(std::move(units), std::move(*utf8));
        return;
    }
    m_units = std::move(units);
    m_utf8.clear();
    m_hasUTF8 = false;
    m_isASCII = false;
}

void NSString::setUnits(std::u16string units, std::string utf8) {
    m_units = std::move(units);
    m_utf8 = std::move(utf8);
    m_hasUTF8 = true;
    // Every character outside ASCII takes more UTF-8 bytes than UTF-16 units.
    m_isASCII = m_utf8.size() == m_units.size();
}

NSString *NSString::stringWithCString(const char *cString) {
    if (cString == nullptr) {
        platform::stopOnMisuse("stringWithCString:", "called with NULL");
    }
    const std::string_view bytes(cString, std::strlen(cString));
    auto units = platform::decodeText(bytes, kCFStringEncodingUTF8, false);
    if (!units) {
        // Every byte has a Mac Roman character.
        units = platform::decodeText(bytes, kCFStringEncodingMacRoman, false);
    }
    return new NSString(std::move(*units));
}

UniChar NSString::characterAtIndex(NSUInteger index) const {
    checkRange(index, 1, "characterAtIndex:");
    return m_units[index];
}

NSMutableString *NSString::mutableCopy() const { return new NSMutableString(m_units); }

NSRange NSString::rangeOfCharacterFromSet(const NSCharacterSet *set, NSUInteger options, NSRange range) const {
    if (set == nullptr) {
        platform::stopOnMisuse("rangeOfCharacterFromSet:options:range:", "called with a nil set");
    }
    if ((options & ~NSUInteger{NSLiteralSearch}) != 0) {
        platform::stopOnMisuse("rangeOfCharacterFromSet:options:range:", "called with an unsupported option");
    }
    checkRange(range.location, range.length, "rangeOfCharacterFromSet:options:range:");
    for (NSUInteger i = range.location; i < range.location + range.length; ++i) {
        if (set->characterIsMember(m_units[i])) {
            return NSMakeRange(i, 1);
        }
    }
    return NSMakeRange(NSNotFound, 0);
}

void NSString::checkRange(NSUInteger location, NSUInteger length, const char *call) const {
    if (location > m_units.size() || length > m_units.size() - location) {
        platform::stopOnMisuse(call, "called with a range outside the text");
    }
}

CFTypeID NSString::typeID() const { return platform::kStringTypeID; }

bool NSString::equals(const CFObject &other) const {
    const auto *string = dynamic_cast<const NSString *>(&other);
    return string != nullptr && string->m_units == m_units;
}

CFHashCode NSString::hash() const { return std::hash<std::u16string>{}(m_units); }

std::string NSString::description() const {
    if (m_hasUTF8) {
        return m_utf8;
    }
    return platform::encodeText(withoutUnpairedSurrogates(m_units), kCFStringEncodingUTF8).value_or("");
}
