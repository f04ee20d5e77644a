/*
 * Creates and reads numbers and Booleans as NSNumber objects behind a C interface. The type code
 * picks the C type behind the caller's untyped pointer, and the bytes are copied in or out at that
 * width. Integers are held as long long whatever width they came in, and reading one back reports
 * whether the value survived the conversion.
 */
#include "platform/cf/CFNumber.h"

#include "platform/internal/Misuse.h"

#include <cstdint>
#include <cstring>
#include <limits>

using platform::stopOnMisuse;

const CFBooleanRef kCFBooleanTrue = NSNumber::numberWithBool(true);
const CFBooleanRef kCFBooleanFalse = NSNumber::numberWithBool(false);

namespace {

// Forms the reference only after the null check, so callers can use the result without testing it.
const NSNumber &checked(CFNumberRef number, const char *call) {
    if (number == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *number;
}

// Copies the bytes instead of dereferencing a cast pointer, so valuePtr need not be aligned for
// Value.
template <class Value> Value readValue(const void *valuePtr) {
    Value value;
    std::memcpy(&value, valuePtr, sizeof value);
    return value;
}

template <class Value> void writeValue(void *valuePtr, Value value) { std::memcpy(valuePtr, &value, sizeof value); }

// The number as a signed integer of Value's width; false when it does not fit
// exactly.
template <class Value> Boolean writeInteger(const NSNumber &number, void *valuePtr) {
    const long long value = number.longLongValue();
    // The range test catches width: 4294967301 is too large for int32_t. A double must also equal
    // its integer form, so 2.5 never fits.
    const bool fits = value >= std::numeric_limits<Value>::min() && value <= std::numeric_limits<Value>::max() &&
                      (!number.isDouble() || static_cast<double>(value) == number.doubleValue());
    // Written even when it does not fit: 4294967301 read as int32_t leaves 5, its low 32 bits, so
    // the caller has to look at the result.
    writeValue(valuePtr, static_cast<Value>(value));
    return fits;
}

} // namespace

CFTypeID CFNumberGetTypeID() { return platform::kNumberTypeID; }

CFTypeID CFBooleanGetTypeID() { return platform::kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
    if (valuePtr == nullptr) {
        stopOnMisuse("CFNumberCreate", "called with NULL");
    }
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return NSNumber::numberWithLongLong(readValue<int32_t>(valuePtr));
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return NSNumber::numberWithLongLong(readValue<int64_t>(valuePtr));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return NSNumber::numberWithDouble(readValue<double>(valuePtr));
    default:
        stopOnMisuse("CFNumberCreate", "called with an unknown number type");
    }
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
    const NSNumber &held = checked(number, "CFNumberGetValue");
    if (valuePtr == nullptr) {
        stopOnMisuse("CFNumberGetValue", "called with NULL");
    }
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return writeInteger<int32_t>(held, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return writeInteger<int64_t>(held, valuePtr);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        writeValue(valuePtr, held.doubleValue());
        // An integer fits when it survives the trip through double: 9007199254740993 (2^53 + 1)
        // becomes 9007199254740992, which gives false.
        return held.isDouble() || static_cast<long long>(held.doubleValue()) == held.longLongValue();
    default:
        stopOnMisuse("CFNumberGetValue", "called with an unknown number type");
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return checked(number, "CFNumberIsFloatType").isDouble(); }

Boolean CFBooleanGetValue(CFBooleanRef boolean) { return checked(boolean, "CFBooleanGetValue").boolValue(); }
