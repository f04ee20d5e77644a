/*
 * Turns bytes of unstated encoding into a CString, trying UTF-8 first and Mac Roman second.
 */
#include "tessik/networking/smtp/internal/EightBitText.h"

#include "platform/internal/ScopedRef.h"

namespace tessik::internal {

CStringRef stringFromEightBitText(std::string_view bytes) {
    auto decode = [bytes](CFStringEncoding encoding) {
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                       static_cast<CFIndex>(bytes.size()), encoding, false);
    };
    CFStringRef text = decode(kCFStringEncodingUTF8);
    // The order matters: Mac Roman gives every byte a character, so tried first it would also
    // accept valid UTF-8.
    const platform::ScopedRef<CFStringRef> decoded(text != nullptr ? text : decode(kCFStringEncodingMacRoman));
    return CStringRef(new CString(decoded.get()));
}

} // namespace tessik::internal
