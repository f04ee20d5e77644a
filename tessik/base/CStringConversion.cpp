// CString's value conversions and copying the text out: toString, toInt,
// toDouble, toAnsi, toUnicode.
#include "tessik/base/CString.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

namespace tessik {

// The new string starts with count 0, so the caller must take it into a CStringRef, which then
// owns it.
CString *CString::toString() const {
    checkText();
    return new CString(*this);
}

int32_t CString::toInt() const {
    checkText();
    return CFStringGetIntValue(m_str);
}

double CString::toDouble() const {
    checkText();
    return CFStringGetDoubleValue(m_str);
}

char *CString::toAnsi(char *buffer, int bufferSize, CFStringEncoding encoding) const {
    checkText();
    throwIfNull(buffer, "buffer");
    // The size includes the terminating zero: "abc" as Mac Roman text needs a bufferSize of at
    // least 4. After a null return the buffer's contents must not be used.
    return CFStringGetCString(m_str, buffer, bufferSize, encoding) ? buffer : nullptr;
}

unsigned short *CString::toUnicode(unsigned short *buffer, int count) const {
    const int length = getLength();
    throwIfNull(buffer, "buffer");
    // A count equal to the length is allowed: for 5 units, 5 copies them all, while 6 or -1 throws
    // before the buffer is touched.
    if (count < 0 || count > length) {
        CParamException(CException::kParamError, "count beyond text (count = %d, length = %d)", count, length).Throw();
    }
    CFStringGetCharacters(m_str, CFRangeMake(0, count), buffer);
    return buffer;
}

} // namespace tessik
