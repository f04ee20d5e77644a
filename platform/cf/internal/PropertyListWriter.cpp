/*
 * Serializes a tree of property list objects as indented XML. writePropertyList starts the text
 * and passes it to a Writer, whose value method selects by type and recurses through array and
 * dictionary, with the depth serving as both tab count and nesting limit. All methods append to
 * the same string as they go, so a failure leaves a partial text behind. For that reason false is
 * passed straight up to writePropertyList, which then returns nothing in its place.
 */
#include "platform/cf/internal/PropertyListWriter.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFString.h"

#include "platform/cf/internal/Base64.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <string_view>

namespace platform::cf {

namespace {

// Containers nest no deeper than the reader reads them (a container that
// holds itself would otherwise never end).
constexpr int kMaximumDepth = kCFPropertyListMaximumDepth;

class Writer {
  public:
    explicit Writer(std::string &out) : m_out(out) {}

    bool value(CFTypeRef value, int depth);

  private:
    void indent(int depth) { m_out.append(static_cast<size_t>(depth), '\t'); }
    bool text(CFStringRef string);
    bool element(const char *name, CFStringRef string, int depth);
    void element(const char *name, const std::string &text, int depth);
    bool date(CFDateRef date, int depth);
    void number(CFNumberRef number, int depth);
    bool array(CFArrayRef array, int depth);
    bool dictionary(CFDictionaryRef dictionary, int depth);

    // The caller's string, which must outlive the writer.
    std::string &m_out;
};

// The string escaped for element text; false when XML cannot carry it (a
// control character other than tab and line breaks, U+FFFE, U+FFFF, or no
// UTF-8 form). A carriage return is written as a reference, since the
// parser reads a literal one as a line feed.
bool Writer::text(CFStringRef string) {
    const char *utf8 = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    if (utf8 == nullptr) {
        return false;
    }
    // The test runs on UTF-16 units, where U+FFFE and U+FFFF are single values. It also refuses an
    // embedded zero, which would otherwise end the byte loop below early and cut the text short.
    for (const UniChar unit : string->units()) {
        if ((unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') || unit == 0xFFFE || unit == 0xFFFF) {
            return false;
        }
    }
    // Going byte by byte cannot split a character: the bytes of a multibyte UTF-8 sequence are all
    // 0x80 or above and match none of the cases.
    for (const char *c = utf8; *c != '\0'; ++c) {
        switch (*c) {
        case '&':
            m_out += "&amp;";
            break;
        case '<':
            m_out += "&lt;";
            break;
        case '>':
            m_out += "&gt;";
            break;
        case '\r':
            m_out += "&#13;";
            break;
        default:
            m_out += *c;
        }
    }
    return true;
}

// For text that comes from the caller's objects, which is escaped and may be refused.
bool Writer::element(const char *name, CFStringRef string, int depth) {
    indent(depth);
    m_out += std::string("<") + name + ">";
    if (!text(string)) {
        return false;
    }
    m_out += std::string("</") + name + ">\n";
    return true;
}

// Inserts the text unescaped, so it suits only content without markup characters: numbers, dates
// and Base64.
void Writer::element(const char *name, const std::string &text, int depth) {
    indent(depth);
    m_out += std::string("<") + name + ">" + text + "</" + name + ">\n";
}

// Whole seconds in GMT, as the reader reads them; false for a time no
// calendar date holds.
bool Writer::date(CFDateRef date, int depth) {
    // floor moves times before 1970 to the earlier second as well: -0.5 becomes -1, that is
    // 1969-12-31T23:59:59Z, where a plain cast would give 0.
    const double seconds = std::floor(CFDateGetAbsoluteTime(date) + kCFAbsoluteTimeIntervalSince1970);
    // Written as a negation so that NaN, for which every comparison is false, is refused too. The
    // bound must come before the cast, which is undefined for a value time_t cannot hold.
    if (!(std::fabs(seconds) < 1e15)) {
        return false;
    }
    const auto at = static_cast<time_t>(seconds);
    tm parts{};
    char text[32];
    // The length 20 enforces a year of four digits, the one form parseDate reads; the year 10000
    // would give 21 characters and is refused.
    if (gmtime_r(&at, &parts) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) != 20) {
        return false;
    }
    element("date", text, depth);
    return true;
}

// Integers in decimal, reals in the shortest form that reads back exactly,
// both independent of the process locale.
void Writer::number(CFNumberRef number, int depth) {
    // Ample room: a long long takes at most 20 characters and the shortest form of a double 24.
    char digits[64];
    std::to_chars_result end{};
    if (CFNumberIsFloatType(number)) {
        end = std::to_chars(digits, digits + sizeof digits, number->doubleValue());
    } else {
        end = std::to_chars(digits, digits + sizeof digits, number->longLongValue());
    }
    // to_chars writes no terminator, so the end pointer sets the length. A real 1.0 comes out as
    // "1", and the tag alone keeps it a real when read back.
    element(CFNumberIsFloatType(number) ? "real" : "integer", std::string(digits, end.ptr), depth);
}

bool Writer::array(CFArrayRef array, int depth) {
    indent(depth);
    m_out += "<array>\n";
    for (CFIndex index = 0; index < CFArrayGetCount(array); ++index) {
        if (!value(CFArrayGetValueAtIndex(array, index), depth + 1)) {
            return false;
        }
    }
    indent(depth);
    m_out += "</array>\n";
    return true;
}

bool Writer::dictionary(CFDictionaryRef dictionary, int depth) {
    indent(depth);
    m_out += "<dict>\n";
    for (const auto &[key, value] : dictionary->entries()) {
        // The type test must come first, since the cast after it is unchecked. The key is written
        // before its value because the reader pairs them by position.
        if (CFGetTypeID(key) != CFStringGetTypeID() ||
            !element("key", static_cast<CFStringRef>(static_cast<const void *>(key)), depth + 1) ||
            !this->value(value, depth + 1)) {
            return false;
        }
    }
    indent(depth);
    m_out += "</dict>\n";
    return true;
}

bool Writer::value(CFTypeRef value, int depth) {
    if (depth > kMaximumDepth) {
        return false;
    }
    const CFTypeID type = CFGetTypeID(value);
    // Booleans are recognized by the address of the two constants, before the type tests, so they
    // get their own tags whatever type they report.
    if (value == kCFBooleanTrue || value == kCFBooleanFalse) {
        indent(depth);
        m_out += value == kCFBooleanTrue ? "<true/>\n" : "<false/>\n";
        return true;
    }
    if (type == CFStringGetTypeID()) {
        return element("string", static_cast<CFStringRef>(value), depth);
    }
    if (type == CFNumberGetTypeID()) {
        number(static_cast<CFNumberRef>(value), depth);
        return true;
    }
    if (type == CFDataGetTypeID()) {
        const auto *data = static_cast<CFDataRef>(value);
        element("data",
                encodeBase64(std::string_view(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                                              static_cast<size_t>(CFDataGetLength(data)))),
                depth);
        return true;
    }
    if (type == CFDateGetTypeID()) {
        return date(static_cast<CFDateRef>(value), depth);
    }
    if (type == CFArrayGetTypeID()) {
        return array(static_cast<CFArrayRef>(value), depth);
    }
    if (type == CFDictionaryGetTypeID()) {
        return dictionary(static_cast<CFDictionaryRef>(value), depth);
    }
    // One object of another type, however deep, makes the whole list unwritable.
    return false;
}

} // namespace

std::optional<std::string> writePropertyList(CFTypeRef propertyList) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!Writer(out).value(propertyList, 0)) {
        return std::nullopt;
    }
    out += "</plist>\n";
    return out;
}

} // namespace platform::cf
