#include "tessik/base/CSTR.h"

#include "platform/objc/NSString.h"

namespace tessik {

CStringRef CSTR(const char *str) {
    if (str == nullptr) {
        return CStringRef();
    }
    return CStringRef(new CString(str, kCFStringEncodingMacRoman));
}

CStringRef CSTR(const CStringRef &str) {
    if (str.isNull()) {
        return CStringRef();
    }
    return CStringRef(new CString(*str));
}

CStringRef CSTR(const CFStringRef cfString) {
    if (cfString == nullptr) {
        return CStringRef();
    }
    return CStringRef(new CString(cfString));
}

// The object-framework string is the platform string it stands for.
CStringRef CSTR(NSString *nsString) { return CSTR(static_cast<CFStringRef>(nsString)); }

} // namespace tessik
