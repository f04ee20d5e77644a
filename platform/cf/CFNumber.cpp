#include "platform/cf/CFNumber.h"

#include "platform/cf/internal/Misuse.h"

#include <cstring>

namespace {

void checkArguments(const void *valuePtr, CFNumberType type, const char *call) {
    if (valuePtr == nullptr) {
        platform::cf::stopOnMisuse(call, "called with NULL");
    }
    if (type != kCFNumberSInt64Type) {
        platform::cf::stopOnMisuse(call, "called with a number type other than kCFNumberSInt64Type");
    }
}

} // namespace

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void *valuePtr) {
    checkArguments(valuePtr, type, "CFNumberCreate");
    int64_t value = 0;
    std::memcpy(&value, valuePtr, sizeof value);
    return NSNumber::numberWithLongLong(value);
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr) {
    checkArguments(valuePtr, type, "CFNumberGetValue");
    const auto *checked = dynamic_cast<const NSNumber *>(platform::cf::object(number));
    if (checked == nullptr) {
        platform::cf::stopOnMisuse("CFNumberGetValue", "called with an object that is no number");
    }
    const int64_t value = checked->longLongValue();
    std::memcpy(valuePtr, &value, sizeof value);
    return true;
}
