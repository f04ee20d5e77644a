/*
 * Keeps a text in up to two forms, UTF-8 and UTF-16 units, and makes searches, comparisons and
 * copies from them. Strings built from bytes start with UTF-8 in their own heap block and get
 * units on demand through makeUnits; strings built from units pass through setUnits, which makes
 * both forms at once. Equality, hash and description prefer the UTF-8 form and fall back to the
 * units when there is none.
 */
#include "platform/objc/NSString.h"

#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSCharacterSet.h"
#include "platform/objc/NSMutableString.h"

#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

namespace {

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every unpaired surrogate replaced by U+FFFD.
std::u16string withoutUnpairedSurrogates(std::u16string units) {
    // A proper pair such as D83D DE00 is stepped over whole. A high surrogate followed by another
    // high one is replaced alone, and the second is then judged by what follows it.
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

// The text pointer is set just past the object, so this constructor needs a block with room there
// for the text and its closing zero, as withUTF8 allocates. "é" has 2 bytes and 1 unit, so it does
// not count as ASCII.
NSString::NSString(std::string_view utf8, std::size_t unitCount)
    : m_utf8(reinterpret_cast<const char *>(this + 1)), m_utf8Length(utf8.size()), m_length(unitCount),
      // Every character outside ASCII takes more UTF-8 bytes than UTF-16 units.
      m_isASCII(utf8.size() == unitCount) {
    char *text = reinterpret_cast<char *>(this + 1);
    // An empty view may have no bytes at all.
    if (!utf8.empty()) {
        std::memcpy(text, utf8.data(), utf8.size());
    }
    text[utf8.size()] = '\0';
}

// Units that were never made are a null pointer, which delete ignores.
NSString::~NSString() { delete m_units.load(std::memory_order_relaxed); }

NSString *NSString::withUTF8(std::string_view utf8, std::size_t unitCount) {
    void *block = operator new(sizeof(NSString) + utf8.size() + 1);
    return ::new (block) NSString(utf8, unitCount);
}

NSString *NSString::withMacRoman(std::string_view macRoman) {
    // The UTF-8 form is made in scratch room, on the stack for short texts,
    // and copied into the string's block once its length is known.
    constexpr std::size_t kOnStack = 2048;
    // Room for the widest UTF-8 form of every byte, so the conversion cannot outgrow the scratch
    // buffer.
    const std::size_t room = platform::kMacRomanUTF8Width * macRoman.size() + 1;
    std::array<char, platform::kMacRomanUTF8Width * kOnStack + 1> local;
    std::unique_ptr<char[]> onHeap;
    char *scratch = local.data();
    if (macRoman.size() > kOnStack) {
        onHeap = std::make_unique_for_overwrite<char[]>(room);
        scratch = onHeap.get();
    }
    const auto length = platform::writeUTF8OfMacRoman(macRoman, scratch);
    // One Mac Roman byte is one UTF-16 unit, so the input size serves as the unit count.
    return length ? withUTF8(std::string_view(scratch, *length), macRoman.size()) : nullptr;
}

const std::u16string &NSString::makeUnits() const {
    // Strings make their units rarely and once: one lock serves them all.
    static std::mutex making;
    const std::lock_guard<std::mutex> guard(making);
    // Looked up again under the lock, because another thread may have made the units after the
    // caller saw null.
    std::u16string *units = m_units.load(std::memory_order_acquire);
    if (units == nullptr) {
        units = new std::u16string(platform::unitsOfUTF8(std::string_view(m_utf8, m_utf8Length)));
        // The release store pairs with the acquire load in units(), so a reader that sees the
        // pointer also sees the finished text.
        m_units.store(units, std::memory_order_release);
    }
    return *units;
}

void NSString::setUnits(std::u16string units) {
    // Encoded before the units are moved away below. A text that cannot be encoded leaves the
    // UTF-8 pointer null and its length 0.
    auto utf8 = platform::encodeText(units, kCFStringEncodingUTF8);
    m_ownUTF8.reset();
    m_utf8 = nullptr;
    m_utf8Length = 0;
    if (utf8) {
        m_ownUTF8 = std::make_unique<char[]>(utf8->size() + 1);
        std::memcpy(m_ownUTF8.get(), utf8->c_str(), utf8->size() + 1);
        m_utf8 = m_ownUTF8.get();
        m_utf8Length = utf8->size();
    }
    m_length = units.size();
    m_isASCII = utf8 && utf8->size() == units.size();
    // An existing units object is refilled rather than replaced, so a reference from units() stays
    // valid but shows the new text.
    if (std::u16string *kept = m_units.load(std::memory_order_relaxed)) {
        *kept = std::move(units);
    } else {
        m_units.store(new std::u16string(std::move(units)), std::memory_order_release);
    }
}

NSString *NSString::stringWithCString(const char *cString) {
    if (cString == nullptr) {
        platform::stopOnMisuse("stringWithCString:", "called with NULL");
    }
    const std::string_view bytes(cString, std::strlen(cString));
    // The unit count doubles as the check that the bytes are UTF-8; without one they are read as
    // Mac Roman.
    if (const auto unitCount = platform::utf8UnitCount(bytes)) {
        return withUTF8(bytes, *unitCount);
    }
    // Every byte has a Mac Roman character, one unit each.
    NSString *string = withMacRoman(bytes);
    return string != nullptr ? string : withUTF8("", bytes.size());
}

UniChar NSString::characterAtIndex(NSUInteger index) const {
    // Asking for a length of 1 refuses an index equal to the text's length.
    checkRange(index, 1, "characterAtIndex:");
    return units()[index];
}

NSMutableString *NSString::mutableCopy() const { return new NSMutableString(units()); }

NSRange NSString::rangeOfCharacterFromSet(const NSCharacterSet *set, NSUInteger options, NSRange range) const {
    if (set == nullptr) {
        platform::stopOnMisuse("rangeOfCharacterFromSet:options:range:", "called with a nil set");
    }
    // Options of 0 and NSLiteralSearch pass; any other bit stops the process.
    if ((options & ~NSUInteger{NSLiteralSearch}) != 0) {
        platform::stopOnMisuse("rangeOfCharacterFromSet:options:range:", "called with an unsupported option");
    }
    checkRange(range.location, range.length, "rangeOfCharacterFromSet:options:range:");
    const std::u16string &text = units();
    // The search goes unit by unit, so the halves of a surrogate pair are tested separately. The
    // range check above keeps the sum from overflowing.
    for (NSUInteger i = range.location; i < range.location + range.length; ++i) {
        if (set->characterIsMember(text[i])) {
            return NSMakeRange(i, 1);
        }
    }
    return NSMakeRange(NSNotFound, 0);
}

void NSString::checkRange(NSUInteger location, NSUInteger length, const char *call) const {
    // Subtracting avoids the overflow that location + length could have. In a text of 10 units,
    // location 4 allows a length of up to 6, and location 10 allows 0.
    if (location > m_length || length > m_length - location) {
        platform::stopOnMisuse(call, "called with a range outside the text");
    }
}

CFTypeID NSString::typeID() const { return platform::kStringTypeID; }

// Texts with a UTF-8 form are equal when their forms are; a text without one
// (an unpaired surrogate) equals only another without one.
bool NSString::equals(const CFObject &other) const {
    const auto *string = dynamic_cast<const NSString *>(&other);
    if (string == nullptr || string->m_length != m_length || (string->m_utf8 == nullptr) != (m_utf8 == nullptr)) {
        return false;
    }
    if (m_utf8 != nullptr) {
        return m_utf8Length == string->m_utf8Length && std::memcmp(m_utf8, string->m_utf8, m_utf8Length) == 0;
    }
    return string->units() == units();
}

// Hashes the same form that equals compares, so equal strings get equal hashes.
CFHashCode NSString::hash() const {
    if (m_utf8 != nullptr) {
        return std::hash<std::string_view>{}(std::string_view(m_utf8, m_utf8Length));
    }
    return std::hash<std::u16string>{}(units());
}

std::string NSString::description() const {
    if (m_utf8 != nullptr) {
        return std::string(m_utf8, m_utf8Length);
    }
    return platform::encodeText(withoutUnpairedSurrogates(units()), kCFStringEncodingUTF8).value_or("");
}
