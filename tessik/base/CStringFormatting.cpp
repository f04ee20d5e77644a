// CString's formatting members: sprintf, fromInt, fromDouble, fromBool.
#include "tessik/base/CString.h"

#include "tessik/base/Guards.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tessik {

CString *CString::sprintf(const char *format, ...) {
    throwIfNull(format, "format");
    const CString platformFormat(format, kCFStringEncodingMacRoman);
    va_list arguments;
    va_start(arguments, format);
    // The argument list is closed before adopt is called, because adopt throws when the formatter
    // returned null.
    CFStringRef text = CFStringCreateWithFormatAndArguments(nullptr, nullptr, platformFormat.m_str, arguments);
    va_end(arguments);
    return adopt(text);
}

CString *CString::sprintf(CFStringRef format, ...) {
    throwIfNull(format, "format");
    va_list arguments;
    va_start(arguments, format);
    CFStringRef text = CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, arguments);
    va_end(arguments);
    return adopt(text);
}

CString *CString::fromInt(int value) { return sprintf("%d", value); }

CString *CString::fromDouble(double value, bool stripZeros, int precision) {
    char format[50] = "%f";
    if (precision >= 0) {
        // The doubled percent sign yields a literal one, so a precision of 2 builds "%.2f". Even
        // the largest int fits easily in the 50 bytes.
        std::snprintf(format, sizeof format, "%%.%df", precision);
    }
    // Holds the string until it is released to the caller, so it is deleted if a later step throws
    // or a stripped copy is returned instead.
    std::unique_ptr<CString> text(sprintf(format, value));
    std::string digits = text->getUTF8Ptr();
    // Text without a point must skip the stripping, or "100" made with precision 0 would shrink to
    // "1".
    if (!stripZeros || digits.empty() || digits.find('.') == std::string::npos) {
        return text.release();
    }
    // For "2.50" the last character other than '0' is at index 2, leaving "2.5". For "3.000000" it
    // is the point, leaving "3.", which then loses the point.
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.back() == '.') {
        digits.pop_back();
    }
    return new CString(digits.c_str(), kCFStringEncodingMacRoman);
}

CString *CString::fromBool(bool value, bool yesNo) {
    const char *text = yesNo ? (value ? "yes" : "no") : (value ? "true" : "false");
    return new CString(text, kCFStringEncodingMacRoman);
}

} // namespace tessik
