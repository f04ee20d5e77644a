/*
 * Wraps caller bytes in immutable Data objects, one create call passing an owned string and the
 * other a view of the caller's memory. Arguments are checked before a Data is made or read, and a
 * failed check ends the process.
 */
#include "platform/cf/CFData.h"

#include "platform/cf/internal/Data.h"
#include "platform/internal/Misuse.h"

#include <functional>

using platform::stopOnMisuse;
using platform::cf::Data;

namespace {

const Data &checked(CFDataRef data, const char *call) {
    if (data == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *data;
}

void checkBytes(const UInt8 *bytes, CFIndex length, const char *call) {
    // Null with length 0 passes as empty data; null with length 3 stops.
    if (length < 0 || (bytes == nullptr && length > 0)) {
        stopOnMisuse(call, "called without its bytes");
    }
}

} // namespace

// The cast is unchecked, so other must already be known to be a Data.
bool Data::equals(const CFObject &other) const { return m_bytes == static_cast<const Data &>(other).m_bytes; }

// Hashes content, not address, so equal blocks hash alike whichever create call made them.
CFHashCode Data::hash() const { return std::hash<std::string_view>{}(m_bytes); }

CFTypeID CFDataGetTypeID() { return platform::kDataTypeID; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
    checkBytes(bytes, length, "CFDataCreate");
    // The empty case keeps a null pointer away from the string constructor.
    return new Data(length == 0 ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length));
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex length, CFAllocatorRef) {
    checkBytes(bytes, length, "CFDataCreateWithBytesNoCopy");
    // Empty data still hands out a pointer.
    return new Data(length == 0 ? std::string_view("")
                                : std::string_view(reinterpret_cast<const char *>(bytes), length));
}

CFIndex CFDataGetLength(CFDataRef data) {
    return static_cast<CFIndex>(checked(data, "CFDataGetLength").bytes().size());
}

const UInt8 *CFDataGetBytePtr(CFDataRef data) {
    return reinterpret_cast<const UInt8 *>(checked(data, "CFDataGetBytePtr").bytes().data());
}
