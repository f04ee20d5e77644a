/*
 * Looks up a property by its C string key and hands out the bytes inside the data object, after
 * checking its type and length. The pointers are borrowed: they are valid only while the data
 * object lives, and the caller must not free them.
 */
#include "tessik/hostinfo/internal/RegistryProperties.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFString.h"

namespace tessik::internal {

namespace {

CFDataRef dataOf(CFDictionaryRef dictionary, const char *key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    // A Get call gives no ownership, so only the key is released.
    const void *value = CFDictionaryGetValue(dictionary, name);
    CFRelease(name);
    return value != nullptr && CFGetTypeID(value) == CFDataGetTypeID() ? static_cast<CFDataRef>(value) : nullptr;
}

} // namespace

const char *cfDataAsCstrFromDict(CFDictionaryRef dictionary, const char *key) {
    CFDataRef data = dataOf(dictionary, key);
    // The length is tested first, since an empty object has no last byte to look at.
    if (data == nullptr || CFDataGetLength(data) == 0 || CFDataGetBytePtr(data)[CFDataGetLength(data) - 1] != 0) {
        return nullptr;
    }
    return reinterpret_cast<const char *>(CFDataGetBytePtr(data));
}

const uint8_t *cfDataAsIntBytesFromDict(CFDictionaryRef dictionary, const char *key) {
    CFDataRef data = dataOf(dictionary, key);
    return data != nullptr && CFDataGetLength(data) >= 4 ? CFDataGetBytePtr(data) : nullptr;
}

} // namespace tessik::internal
