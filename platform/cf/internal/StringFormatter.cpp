#include "platform/cf/internal/StringFormatter.h"

#include "platform/cf/internal/CLocale.h"
#include "platform/internal/CFObject.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace platform::cf {

namespace {

// One conversion of the format, as printf is to be asked for it.
struct Conversion {
    std::string spec = "%"; // "%", flags, width, precision, length ("q" as "ll"), conversion
    std::string length;
    int stars = 0; // how many of width and precision are '*'
    char conversion = 0;
    bool plain = true; // nothing stood between '%' and the conversion
};

// Zero is excluded because strchr would find the terminator of the set, and units from 0x80 on
// because strchr narrows to char: U+012B would pass for '+'.
bool isOneOf(char16_t unit, const char *set) { return unit < 0x80 && unit != 0 && std::strchr(set, unit) != nullptr; }

// Reads the conversion that begins after the '%' at position into a fresh
// conversion; returns the position after it, or npos for one that cannot be
// followed.
size_t parseConversion(std::u16string_view format, size_t position, Conversion &conversion) {
    // Remembered to tell later whether anything stood before the conversion. As an example,
    // "%-8.*qd" gives the spec "%-8.*lld", length "ll", one star, conversion 'd' and plain false.
    const size_t start = position;
    // Takes the run of characters from a set; returns how many were '*'.
    auto take = [&](const char *set) {
        int stars = 0;
        while (position < format.size() && isOneOf(format[position], set)) {
            stars += format[position] == u'*' ? 1 : 0;
            conversion.spec += static_cast<char>(format[position++]);
        }
        conversion.stars += stars;
        return stars;
    };
    take("-+ #0'");
    // One '*' at most for the width and one for the precision.
    if (take("*0123456789") > 1) {
        return std::u16string_view::npos;
    }
    // The digits of a positional argument such as "%1$@" were taken as a width above; the '$'
    // gives it away. It is refused because arguments can be read only in sequence.
    if (position < format.size() && format[position] == u'$') {
        return std::u16string_view::npos;
    }
    if (position < format.size() && format[position] == u'.') {
        conversion.spec += '.';
        ++position;
        if (take("*0123456789") > 1) {
            return std::u16string_view::npos;
        }
    }
    // Longer modifiers come before their own prefixes. If "h" were tried first, "hhd" would leave
    // the second 'h' to be taken as the conversion.
    for (const char *length : {"hh", "h", "ll", "l", "q", "L", "j", "z", "t"}) {
        const size_t size = std::strlen(length);
        if (format.substr(position, size) == std::u16string(length, length + size)) {
            conversion.length = std::strcmp(length, "q") == 0 ? "ll" : length;
            position += size;
            break;
        }
    }
    // The format ended inside a conversion, as in "100%", or goes on with a character outside
    // ASCII, which the narrow spec cannot hold.
    if (position >= format.size() || format[position] >= 0x80) {
        return std::u16string_view::npos;
    }
    conversion.spec += conversion.length;
    conversion.conversion = static_cast<char>(format[position]);
    conversion.spec += conversion.conversion;
    conversion.plain = position == start;
    return position + 1;
}

// Appends the formatted pieces of one format to a text.
class Formatter {
  public:
    // Kept by reference, so that each va_arg advances the one list that formatText owns across all
    // conversions.
    explicit Formatter(va_list &arguments) : m_arguments(arguments) {}

    bool append(std::u16string &text, const Conversion &conversion) {
        int stars[2] = {0, 0};
        // Width and precision precede the value in the argument list, so they are read first:
        // "%*.*f" with 8, 2 and 3.14159 gives 3.14 padded to eight characters.
        for (int i = 0; i < conversion.stars; ++i) {
            stars[i] = va_arg(m_arguments, int);
        }
        const std::string &length = conversion.length;
        switch (conversion.conversion) {
        case 'd':
        case 'i':
            return appendInteger<int, long, long long, intmax_t, std::make_signed_t<size_t>, ptrdiff_t>(
                text, conversion, stars);
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return appendInteger<unsigned, unsigned long, unsigned long long, uintmax_t, size_t,
                                 std::make_unsigned_t<ptrdiff_t>>(text, conversion, stars);
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L") {
                return appendPrinted(text, conversion, stars, va_arg(m_arguments, long double));
            }
            // "l" changes nothing for a floating conversion, and a float argument arrives promoted
            // to double.
            return (length.empty() || length == "l") &&
                   appendPrinted(text, conversion, stars, va_arg(m_arguments, double));
        case 'c':
            return length.empty() && appendPrinted(text, conversion, stars, va_arg(m_arguments, int));
        case 's':
            return length.empty() && appendCString(text, conversion, stars, va_arg(m_arguments, const char *));
        case 'p':
            return length.empty() && appendPrinted(text, conversion, stars, va_arg(m_arguments, void *));
        case '@':
            // Flags, width and precision are not supported for objects, so "%5@" fails.
            return conversion.plain && appendObject(text, va_arg(m_arguments, CFTypeRef));
        case '%':
            if (!conversion.plain) {
                return false;
            }
            text += u'%';
            return true;
        default:
            // Also reached by 'n', so snprintf is never asked to store through an argument.
            return false;
        }
    }

  private:
    template <class Plain, class Long, class LongLong, class Max, class Size, class Difference>
    bool appendInteger(std::u16string &text, const Conversion &conversion, const int *stars) {
        const std::string &length = conversion.length;
        // char and short arguments are promoted to int when passed, so they must be read as such;
        // the "hh" or "h" kept in the spec makes snprintf narrow them again.
        if (length.empty() || length == "hh" || length == "h") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, Plain));
        }
        if (length == "l") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, Long));
        }
        if (length == "ll") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, LongLong));
        }
        if (length == "j") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, Max));
        }
        if (length == "z") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, Size));
        }
        if (length == "t") {
            return appendPrinted(text, conversion, stars, va_arg(m_arguments, Difference));
        }
        return false;
    }

    bool appendCString(std::u16string &text, const Conversion &conversion, const int *stars, const char *value) {
        // Passing null to %s is undefined, so a placeholder text stands in for it.
        return appendPrinted(text, conversion, stars, value == nullptr ? "(null)" : value);
    }

    static bool appendObject(std::u16string &text, CFTypeRef value) {
        if (value == nullptr) {
            text += u"(null)";
            return true;
        }
        if (const auto *string = dynamic_cast<const NSString *>(object(value))) {
            // Units are copied without a detour through UTF-8, so even an unpaired surrogate is
            // kept.
            text += string->units();
            return true;
        }
        return appendUTF8(text, object(value)->description());
    }

    template <class T>
    static int print(char *buffer, size_t size, const Conversion &conversion, const int *stars, T value) {
        const char *spec = conversion.spec.c_str();
        // The count of arguments passed must match the '*' in the spec, with the value last.
        switch (conversion.stars) {
        case 0:
            return std::snprintf(buffer, size, spec, value);
        case 1:
            return std::snprintf(buffer, size, spec, stars[0], value);
        default:
            return std::snprintf(buffer, size, spec, stars[0], stars[1], value);
        }
    }

    template <class T>
    static bool appendPrinted(std::u16string &text, const Conversion &conversion, const int *stars, T value) {
        char small[128];
        const int count = print(small, sizeof small, conversion, stars, value);
        if (count < 0) {
            return false;
        }
        // snprintf returns the full length without the terminator, so 127 characters fit the small
        // buffer. At 128 a second pass prints into a string of 129 bytes, then cut to 128.
        if (static_cast<size_t>(count) < sizeof small) {
            return appendUTF8(text, std::string_view(small, count));
        }
        std::string large(static_cast<size_t>(count) + 1, '\0');
        // The value was taken off the list once and is passed by copy, so printing it again
        // consumes no further argument.
        print(large.data(), large.size(), conversion, stars, value);
        large.resize(static_cast<size_t>(count));
        return appendUTF8(text, large);
    }

    static bool appendUTF8(std::u16string &text, std::string_view bytes) {
        auto units = decodeText(bytes, kCFStringEncodingUTF8, false);
        if (!units) {
            // Bytes that decodeText gives nothing for, such as those of a %s argument, fail the
            // whole format.
            return false;
        }
        text += *units;
        return true;
    }

    va_list &m_arguments;
};

} // namespace

std::optional<std::u16string> formatText(std::u16string_view format, va_list arguments) {
    // Stays in place for all the printing below, as snprintf takes its decimal point from the
    // current locale.
    const CLocaleScope locale;
    va_list copy;
    // The copy leaves the caller's list untouched. It also gives Formatter a true va_list to refer
    // to, since a parameter of that type decays to a pointer where va_list is an array.
    va_copy(copy, arguments);
    Formatter formatter(copy);
    std::u16string text;
    bool ok = true;
    for (size_t position = 0; ok && position < format.size();) {
        const size_t percent = format.find(u'%', position);
        // Without another '%' the length is computed from npos, and substr cuts it at the end of
        // the format.
        text.append(format.substr(position, percent - position));
        if (percent == std::u16string_view::npos) {
            break;
        }
        Conversion conversion;
        position = parseConversion(format, percent + 1, conversion);
        // npos is tested first, so a conversion read only in part is not handed to append.
        ok = position != std::u16string_view::npos && formatter.append(text, conversion);
    }
    // The loop ends by the flag and not by a return, so the copy is closed after a failure too.
    va_end(copy);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

} // namespace platform::cf
