#include "platform/cf/CFNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(CFNumber, ReadsBackExactlyOrSaturated) {
    const struct {
        CFNumberRef number;
        bool exactAs32;
        int32_t as32;
        bool exactAs64;
        int64_t as64;
        bool exactAsDouble;
        double asDouble;
    } cases[] = {
        {NSNumber::numberWithLongLong(-7), true, -7, true, -7, true, -7.0},
        {NSNumber::numberWithLongLong(int64_t(1) << 31), false, INT32_MAX, true, int64_t(1) << 31, true, 2147483648.0},
        {NSNumber::numberWithLongLong(-(int64_t(1) << 40)), false, INT32_MIN, true, -(int64_t(1) << 40), true,
         -1099511627776.0},
        {NSNumber::numberWithLongLong(INT64_MAX), false, INT32_MAX, true, INT64_MAX, false, 9223372036854775808.0},
        {NSNumber::numberWithUnsignedLongLong(UINT64_MAX), false, INT32_MAX, false, INT64_MAX, false,
         18446744073709551616.0},
        {NSNumber::numberWithDouble(2.5), false, 2, false, 2, true, 2.5},
        {NSNumber::numberWithDouble(-3.0), true, -3, true, -3, true, -3.0},
        {NSNumber::numberWithDouble(9223372036854775808.0), false, INT32_MAX, false, INT64_MAX, true,
         9223372036854775808.0},
        {NSNumber::numberWithDouble(-1e300), false, INT32_MIN, false, INT64_MIN, true, -1e300},
    };
    for (const auto &c : cases) {
        int32_t as32 = 0;
        int64_t as64 = 0;
        double asDouble = 0;
        EXPECT_EQ(bool(CFNumberGetValue(c.number, kCFNumberSInt32Type, &as32)), c.exactAs32) << c.asDouble;
        EXPECT_EQ(as32, c.as32) << c.asDouble;
        EXPECT_EQ(bool(CFNumberGetValue(c.number, kCFNumberSInt64Type, &as64)), c.exactAs64) << c.asDouble;
        EXPECT_EQ(as64, c.as64) << c.asDouble;
        EXPECT_EQ(bool(CFNumberGetValue(c.number, kCFNumberDoubleType, &asDouble)), c.exactAsDouble) << c.asDouble;
        EXPECT_EQ(asDouble, c.asDouble);
        CFRelease(c.number);
    }
}

TEST(CFNumber, MadeFromEachTypeAndTypedApartFromBooleans) {
    const int32_t small = -5;
    const int64_t large = INT64_MIN;
    const double real = 0.125;
    CFNumberRef numbers[] = {CFNumberCreate(nullptr, kCFNumberIntType, &small),
                             CFNumberCreate(nullptr, kCFNumberLongLongType, &large),
                             CFNumberCreate(nullptr, kCFNumberFloat64Type, &real)};
    int64_t value = 0;
    EXPECT_TRUE(CFNumberGetValue(numbers[0], kCFNumberSInt64Type, &value));
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(CFNumberGetValue(numbers[1], kCFNumberSInt64Type, &value));
    EXPECT_EQ(value, INT64_MIN);
    EXPECT_FALSE(CFNumberIsFloatType(numbers[1]));
    EXPECT_TRUE(CFNumberIsFloatType(numbers[2]));
    for (CFNumberRef number : numbers) {
        EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
        CFRelease(number);
    }
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_NE(CFBooleanGetTypeID(), CFNumberGetTypeID());
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    CFNumberRef one = NSNumber::numberWithLongLong(1);
    EXPECT_FALSE(CFEqual(one, kCFBooleanTrue));
    CFRelease(one);
}

TEST(CFNumberDeathTest, UnsupportedTypeIsFatal) {
    const int32_t value = 1;
    EXPECT_DEATH(CFNumberCreate(nullptr, CFNumberType(1), &value),
                 "CFNumberCreate called with an unsupported number type");
}

} // namespace
