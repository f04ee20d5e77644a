/*
 * Turns property list XML into an object tree. readPropertyList has the text parsed into a
 * CFXMLTree, and Reader walks that tree by recursion: value picks a container or a scalar by
 * element name, and array and dictionary call value again for their children. What has been built
 * is held in an Owned, so a failure at any level returns null and drops the partial result on the
 * way up. The message reaches the caller through the error string.
 */
#include "platform/cf/internal/PropertyListReader.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFXMLTree.h"
#include "platform/cf/internal/Base64.h"
#include "platform/cf/internal/CLocale.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::cf {

namespace {

// An Owned takes over one reference and drops it at its end. unique_ptr skips the deleter for a
// null pointer, so a null Owned can stand for failure.
struct Releaser {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};
using Owned = std::unique_ptr<const void, Releaser>;

std::string utf8Of(CFStringRef string) {
    const char *text = string != nullptr ? CFStringGetCStringPtr(string, kCFStringEncodingUTF8) : nullptr;
    return text != nullptr ? text : "";
}

CFXMLNodeTypeCode typeOf(CFXMLTreeRef tree) { return CFXMLNodeGetTypeCode(CFXMLTreeGetNode(tree)); }

std::string nameOf(CFXMLTreeRef element) { return utf8Of(CFXMLNodeGetString(CFXMLTreeGetNode(element))); }

// White space counts as character data here, so a string of blanks keeps them, although elementsOf
// skips the same nodes between elements.
bool isCharacterData(CFXMLNodeTypeCode type) {
    return type == kCFXMLNodeTypeText || type == kCFXMLNodeTypeCDATASection || type == kCFXMLNodeTypeWhitespace;
}

bool isIgnorable(CFXMLNodeTypeCode type) {
    return type == kCFXMLNodeTypeComment || type == kCFXMLNodeTypeProcessingInstruction;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t first = text.find_first_not_of(kSpace);
    // Blank text has no first character to keep; without this return the length below would be
    // computed from npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // The year is counted from March, so a leap day comes last and does not shift the other
    // months. For 2001-01-01 the year becomes 2000, era 5, year of era 0 and day of year 306,
    // which gives 5 * 146097 + 306 - 719468 = 11323.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so a negative year is lowered first. January of year 0 becomes
    // year -1, era -1 and year of era 399, not a negative remainder.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Five months from March on have 153 days together, and the rounding spreads them as 31, 30,
    // 31, 30, 31: April, one month after March, starts at (153 + 2) / 5 = 31.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The month must be 1 to 12, since it indexes the table. 2000 is a leap year, 1900 is not.
unsigned daysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The range is not checked against the text, so the caller must know it lies inside; parseDate
// compares the length first.
std::optional<unsigned> digitsAt(std::string_view text, size_t at, size_t count) {
    unsigned value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + unsigned(text[i] - '0');
    }
    return value;
}

// Seconds from the reference date of a "YYYY-MM-DDTHH:MM:SSZ" text.
std::optional<CFAbsoluteTime> parseDate(std::string_view text) {
    constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    // A '0' in the shape marks a place for a digit, which digitsAt checks later; the other
    // characters must match exactly.
    for (size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] != '0' && text[i] != kShape[i]) {
            return std::nullopt;
        }
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // The order matters: the optionals are tested before they are read, and the month is checked
    // before daysInMonth uses it as an index.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const long long days = daysFromCivil(*year, *month, *day) - daysFromCivil(2001, 1, 1);
    // The sum is made in long long and is negative before 2001. 2001-01-02T00:00:01Z gives 1 *
    // 86400 + 1 = 86401.
    return static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

CFNumberRef parseInteger(std::string_view text) {
    // from_chars accepts a minus sign but no plus sign, so a plus is taken off first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() <= digits || text[digits] < '0' || text[digits] > '9') {
        return nullptr;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12abc" stops after two characters and "0x1F" after one, and
    // both give null, as does a number outside long long.
    return error == std::errc() && end == text.data() + text.size() ? NSNumber::numberWithLongLong(value) : nullptr;
}

CFNumberRef parseReal(std::string_view text) {
    // strtod_l needs a terminated string, which a view does not promise. The explicit locale keeps
    // the process locale from choosing the decimal point.
    const std::string copy(text);
    // With empty text strtod_l would stop where the text ends, and the test below would take that
    // for a valid 0.
    if (copy.empty()) {
        return nullptr;
    }
    char *end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    return end == copy.c_str() + copy.size() ? NSNumber::numberWithDouble(value) : nullptr;
}

// Builds the objects of one document; the first fault it meets is kept.
class Reader {
  public:
    Owned document(CFXMLTreeRef tree) {
        CFXMLTreeRef plist = onlyElement(tree);
        if (plist == nullptr || nameOf(plist) != "plist") {
            return fail("the document holds no <plist> element");
        }
        CFXMLTreeRef value = onlyElement(plist);
        if (value == nullptr) {
            return fail("<plist> holds no single value");
        }
        // The local variable hides the method of the same name, hence the this. Depth counts the
        // containers around an element, none here.
        return this->value(value, 0);
    }

    const std::string &error() const { return m_error; }

  private:
    // Returns a null Owned so that a caller can record a message and give up in one statement.
    Owned fail(std::string error) {
        if (m_error.empty()) {
            m_error = std::move(error);
        }
        return nullptr;
    }

    // The element children of tree, skipping comments, processing
    // instructions and white space; nothing when other text stands between.
    std::optional<std::vector<CFXMLTreeRef>> elementsOf(CFXMLTreeRef tree) {
        // The children are borrowed from the tree, which readPropertyList keeps alive during the
        // whole walk.
        std::vector<CFXMLTreeRef> elements;
        for (CFIndex i = 0; i < CFTreeGetChildCount(tree); ++i) {
            CFXMLTreeRef child = CFTreeGetChildAtIndex(tree, i);
            const CFXMLNodeTypeCode type = typeOf(child);
            // A document type node is passed over too, since it stands beside <plist> at the top
            // of the tree.
            if (type == kCFXMLNodeTypeElement) {
                elements.push_back(child);
            } else if (type != kCFXMLNodeTypeWhitespace && type != kCFXMLNodeTypeDocumentType && !isIgnorable(type)) {
                fail("text stands between the elements of <" + nameOf(tree) + ">");
                return std::nullopt;
            }
        }
        return elements;
    }

    // Null means no element, several, or stray text. In the last case elementsOf has already
    // recorded its message, and that one wins over the caller's.
    CFXMLTreeRef onlyElement(CFXMLTreeRef tree) {
        const auto elements = elementsOf(tree);
        return elements && elements->size() == 1 ? elements->front() : nullptr;
    }

    // The character data of an element that holds no element.
    std::optional<std::string> textOf(CFXMLTreeRef element) {
        std::string text;
        for (CFIndex i = 0; i < CFTreeGetChildCount(element); ++i) {
            CFXMLTreeRef child = CFTreeGetChildAtIndex(element, i);
            const CFXMLNodeTypeCode type = typeOf(child);
            if (isCharacterData(type)) {
                // Text can come in several nodes, split by a comment or a CDATA section, so the
                // pieces are joined: "ab", a comment and "cd" give "abcd".
                text += utf8Of(CFXMLNodeGetString(CFXMLTreeGetNode(child)));
            } else if (!isIgnorable(type)) {
                fail("<" + nameOf(element) + "> holds an element");
                return std::nullopt;
            }
        }
        return text;
    }

    Owned value(CFXMLTreeRef element, int depth) {
        const std::string name = nameOf(element);
        if (name == "dict" || name == "array") {
            // Bounds the recursion for deeply nested input. Scalars are not counted, so one may
            // still stand inside the deepest container.
            if (depth >= kCFPropertyListMaximumDepth) {
                return fail("containers nest too deep");
            }
            return name == "dict" ? dictionary(element, depth + 1) : array(element, depth + 1);
        }
        const std::optional<std::string> text = textOf(element);
        if (!text) {
            // textOf has recorded the reason already.
            return nullptr;
        }
        Owned scalar = this->scalar(name, *text);
        // An unknown element name and malformed content both come back as null from scalar, so
        // they share this message.
        return scalar != nullptr ? std::move(scalar) : fail("<" + name + "> holds no valid value");
    }

    static Owned scalar(const std::string &name, const std::string &text) {
        if (name == "string") {
            return Owned(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
        }
        // Strings were returned above with their white space intact; numbers, booleans and dates
        // may have blanks around them.
        const std::string_view content = trimmed(text);
        if (name == "integer") {
            return Owned(parseInteger(content));
        }
        if (name == "real") {
            return Owned(parseReal(content));
        }
        if (name == "true" || name == "false") {
            // The boolean constants are shared, so the extra retain balances the release that
            // Owned will make.
            return content.empty() ? Owned(CFRetain(name == "true" ? kCFBooleanTrue : kCFBooleanFalse)) : nullptr;
        }
        if (name == "data") {
            const std::optional<std::string> bytes = decodeBase64(text);
            return bytes ? Owned(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes->data()),
                                              static_cast<CFIndex>(bytes->size())))
                         : nullptr;
        }
        if (name == "date") {
            const std::optional<CFAbsoluteTime> at = parseDate(content);
            return at ? Owned(CFDateCreate(nullptr, *at)) : nullptr;
        }
        return nullptr;
    }

    Owned array(CFXMLTreeRef element, int depth) {
        const auto elements = elementsOf(element);
        if (!elements) {
            return nullptr;
        }
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, CFIndex(elements->size()), &kCFTypeArrayCallBacks);
        // Owned from here on, so that the early return in the loop releases the array with the
        // items it already holds.
        Owned owned(array);
        for (CFXMLTreeRef child : *elements) {
            const Owned item = value(child, depth);
            if (item == nullptr) {
                return nullptr;
            }
            // The array's callbacks retain the item, so the loop's own reference can go at the end
            // of each pass.
            CFArrayAppendValue(array, item.get());
        }
        return owned;
    }

    Owned dictionary(CFXMLTreeRef element, int depth) {
        const auto elements = elementsOf(element);
        if (!elements) {
            return nullptr;
        }
        // Keys and values alternate, so an even count guarantees that the access at i + 1 below
        // stays in range.
        if (elements->size() % 2 != 0) {
            return fail("a key of <dict> has no value");
        }
        CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
            nullptr, CFIndex(elements->size() / 2), &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        Owned owned(static_cast<const CFObject *>(dictionary));
        for (size_t i = 0; i < elements->size(); i += 2) {
            CFXMLTreeRef keyElement = (*elements)[i];
            if (nameOf(keyElement) != "key") {
                return fail("<dict> holds <" + nameOf(keyElement) + "> where a <key> belongs");
            }
            const std::optional<std::string> keyText = textOf(keyElement);
            const Owned key = keyText ? scalar("string", *keyText) : nullptr;
            // A key that failed skips its value, and the fault found first is the one reported.
            const Owned item = key != nullptr ? value((*elements)[i + 1], depth) : nullptr;
            if (item == nullptr) {
                return nullptr;
            }
            // A repeated key replaces the earlier entry, so the last value stands.
            CFDictionarySetValue(dictionary, key.get(), item.get());
        }
        return owned;
    }

    std::string m_error;
};

} // namespace

CFPropertyListRef readPropertyList(CFDataRef xml, std::string &error) {
    CFXMLTreeRef tree = CFXMLTreeCreateFromData(nullptr, xml, nullptr, kCFXMLParserNoOptions, kCFXMLNodeCurrentVersion);
    if (tree == nullptr) {
        error = "the text is not well-formed XML";
        return nullptr;
    }
    const Owned ownedTree(tree);
    Reader reader;
    Owned list = reader.document(tree);
    // Overwrites what the caller had in error; it is empty after a success, since each recorded
    // fault leads to a null list.
    error = reader.error();
    // Hands the reference over to the caller, who must release it.
    return list.release();
}

} // namespace platform::cf
