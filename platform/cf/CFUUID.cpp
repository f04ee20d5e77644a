/*
 * Holds libuuid's 16 bytes in an object that fills them once at construction; equality, hash and
 * text form are all derived from those bytes.
 */
#include "platform/cf/CFUUID.h"

#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"

#include <uuid/uuid.h>

#include <cstring>

namespace platform::cf {

class UUID final : public CFObject {
  public:
    UUID() { uuid_generate_random(m_bytes); }

    CFTypeID typeID() const override { return kUUIDTypeID; }
    bool equals(const CFObject &other) const override {
        // Needs other to be a UUID as well, since the cast does not check it.
        return uuid_compare(m_bytes, static_cast<const UUID &>(other).m_bytes) == 0;
    }
    CFHashCode hash() const override {
        CFHashCode value = 0;
        // Equal identifiers share their leading bytes, so they hash alike.
        std::memcpy(&value, m_bytes, sizeof value);
        return value;
    }

    const uuid_t &bytes() const { return m_bytes; }

  private:
    uuid_t m_bytes;
};

} // namespace platform::cf

CFTypeID CFUUIDGetTypeID() { return platform::kUUIDTypeID; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef) { return new platform::cf::UUID; }

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
    if (uuid == nullptr) {
        platform::stopOnMisuse("CFUUIDCreateString", "called with NULL");
    }
    // 36 characters and the terminating zero that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(uuid->bytes(), text);
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}
