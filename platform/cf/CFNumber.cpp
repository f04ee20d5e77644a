#include "platform/cf/CFNumber.h"

#include "platform/cf/internal/Misuse.h"

#include <cmath>
#include <cstdint>
#include <limits>

using platform::cf::stopOnMisuse;

namespace {

class BooleanObject final : public NSNumber {
  public:
    explicit BooleanObject(bool value) : NSNumber(value) {}
    CFTypeID typeID() const override { return platform::cf::kBooleanTypeID; }
};

const NSNumber &checked(CFNumberRef number, const void *valuePtr, const char *call) {
    if (number == nullptr || valuePtr == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *number;
}

[[noreturn]] void stopOnType(const char *call) { stopOnMisuse(call, "called with an unsupported number type"); }

// Stores the number as Integer, saturated; true when that is exact.
template <class Integer> bool storeInteger(const NSNumber &number, void *valuePtr) {
    using Limits = std::numeric_limits<Integer>;
    Integer stored;
    bool exact;
    if (number.isDouble()) {
        const double value = number.doubleValue();
        const double low = static_cast<double>(Limits::min());
        const double high = -low; // 2^(bits-1), the first value above the range
        stored = std::isnan(value) ? 0
                 : value <= low    ? Limits::min()
                 : value >= high   ? Limits::max()
                                   : static_cast<Integer>(value);
        exact = value >= low && value < high && std::trunc(value) == value;
    } else if (number.isUnsigned()) {
        const unsigned long long value = number.unsignedLongLongValue();
        exact = value <= static_cast<unsigned long long>(Limits::max());
        stored = exact ? static_cast<Integer>(value) : Limits::max();
    } else {
        const long long value = number.longLongValue();
        exact = value >= Limits::min() && value <= Limits::max();
        stored = exact ? static_cast<Integer>(value) : value < 0 ? Limits::min() : Limits::max();
    }
    *static_cast<Integer *>(valuePtr) = stored;
    return exact;
}

bool storeDouble(const NSNumber &number, void *valuePtr) {
    const double value = number.doubleValue();
    *static_cast<double *>(valuePtr) = value;
    if (number.isDouble()) {
        return true;
    }
    // An integer is exact as a double when it converts back to itself.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (number.isUnsigned()) {
        return value < kTwoTo64 && static_cast<unsigned long long>(value) == number.unsignedLongLongValue();
    }
    return value < kTwoTo64 / 2 && static_cast<long long>(value) == number.longLongValue();
}

} // namespace

const CFBooleanRef kCFBooleanTrue = new BooleanObject(true);
const CFBooleanRef kCFBooleanFalse = new BooleanObject(false);

CFTypeID CFNumberGetTypeID() { return platform::cf::kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
    if (valuePtr == nullptr) {
        stopOnMisuse("CFNumberCreate", "called with NULL");
    }
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return NSNumber::numberWithLongLong(*static_cast<const int32_t *>(valuePtr));
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return NSNumber::numberWithLongLong(*static_cast<const int64_t *>(valuePtr));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return NSNumber::numberWithDouble(*static_cast<const double *>(valuePtr));
    }
    stopOnType("CFNumberCreate");
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
    const NSNumber &of = checked(number, valuePtr, "CFNumberGetValue");
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInteger<int32_t>(of, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return storeInteger<int64_t>(of, valuePtr);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return storeDouble(of, valuePtr);
    }
    stopOnType("CFNumberGetValue");
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    if (number == nullptr) {
        stopOnMisuse("CFNumberIsFloatType", "called with NULL");
    }
    return number->isDouble();
}

CFTypeID CFBooleanGetTypeID() { return platform::cf::kBooleanTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    if (boolean == nullptr) {
        stopOnMisuse("CFBooleanGetValue", "called with NULL");
    }
    return boolean->boolValue();
}
