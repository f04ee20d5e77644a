#include "tessik/base/CSTR.h"

#include "platform/objc/NSString.h"

#include <string>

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

CStringRef CSTR(Handle handle) {
    if (handle == nullptr) {
        return CStringRef();
    }
    const Size size = GetHandleSize(handle);
    // The copy carries a terminating zero, so a handle without one still ends.
    const std::string bytes = size < 1 ? std::string() : std::string(*handle, static_cast<size_t>(size));
    return CStringRef(new CString(bytes.c_str(), CFStringGetSystemEncoding()));
}

} // namespace tessik
