/*
 * Converts strings for toolbox calls, looks up localized texts and forwards percent escaping to
 * CString. The localizedString overloads differ only in how they find the bundle, and all end in
 * the one that takes a CFBundleRef.
 */
#include "tessik/utilities/StringUtilities.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cstring>

namespace tessik::StringUtilities {

using platform::ScopedRef;

void makeStr255(const CStringRef &text, unsigned char (&buffer)[256], bool terminate) {
    const char *bytes = text->getUTF8Ptr();
    const size_t count = std::strlen(bytes);
    // The count takes one of the 256 bytes and the optional zero another: 1 + 254 + 1 = 256. The
    // limit applies to UTF-8 bytes, not characters, and is checked before the first write.
    if (count > (terminate ? 254u : 255u)) {
        internal::throwFailure<CParamException>(kinds::kParam, "String to long to make str255: %s", bytes);
    }
    buffer[0] = static_cast<unsigned char>(count);
    std::memcpy(buffer + 1, bytes, count);
    if (terminate) {
        buffer[count + 1] = 0;
    }
}

CStringRef localizedString(const CStringRef &key) { return localizedString(CFBundleGetMainBundle(), key); }

CStringRef localizedString(const CStringRef &bundleIdentifier, const CStringRef &key) {
    return localizedString(CFBundleGetBundleWithIdentifier(bundleIdentifier->getStringRef()), key);
}

CStringRef localizedString(CFBundleRef bundle, const CStringRef &key) {
    // An identifier that matches no bundle also arrives here as null.
    if (bundle == nullptr) {
        return CStringRef();
    }
    const ScopedRef<CFStringRef> empty(CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
    const ScopedRef<CFStringRef> table(CFStringCreateWithCString(nullptr, "Localizable", kCFStringEncodingUTF8));
    const ScopedRef<CFStringRef> found(
        CFBundleCopyLocalizedString(bundle, key->getStringRef(), empty.get(), table.get()));
    // The result is built before the scoped references release their strings.
    return new CString(found.get());
}

CStringRef escapeString(const CStringRef &text, unsigned char) {
    return CString::escapeString(*text, nullptr, nullptr, kCFStringEncodingUTF8);
}

CStringRef unEscapeString(const CStringRef &text) { return CString::unescapeString(*text); }

} // namespace tessik::StringUtilities
