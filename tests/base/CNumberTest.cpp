/*
 * Checks the boxed number classes: the text each gives, how each converts to other widths, and how
 * each becomes a framework number. Integer sources wrap to the low-order bits, while floating
 * sources drop the fraction and clamp at the limits of the target. A test wraps each new number in
 * a CDataValueRef, which owns it, and calls the conversion through that or through a CNumberRef
 * made from it. Expectations are mostly edge values, where wrapping, sign extension and clamping
 * give different answers.
 */
#include "tessik/base/CNumberClasses.h"

#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSNumber.h"
#include "tessik/base/CString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

using namespace tessik;

namespace {

// The local reference owns the string object made by toString, and the returned std::string copies
// the bytes before that reference lets go.
std::string textOf(const CDataValueRef &value) {
    const CStringRef text(value->toString());
    return text->getUTF8Ptr();
}

} // namespace

TEST(CNumber, TextOfEveryClass) {
    const struct {
        // The reference keeps the number alive for as long as the table exists, so the loop can
        // use it without owning anything.
        CDataValueRef number;
        const char *text;
    } cases[] = {
        {new CDouble(2.5), "2.5"},
        {new CDouble(3.0), "3"},
        {new CDouble(-0.125), "-0.125"},
        {new CFloat(0.1f), "0.1"},
        {new CULongLong(ULLONG_MAX), "18446744073709551615"},
        {new CLongLong(LLONG_MIN), "-9223372036854775808"},
        {new CUInt(4294967295u), "4294967295"},
        {new CULong(4294967295u), "4294967295"},
        {new CUShort(65535), "65535"},
        {new CInt(-42), "-42"},
        {new CLong(-2147483647 - 1), "-2147483648"},
        {new CShort(-5), "-5"},
        {new CBool(true), "true"},
        {new CBool(false), "false"},
        {new CChar(65), "A"},
        {new CChar(-91), "\u2022"}, // the byte 0xA5 is the bullet in Mac Roman
        {new CUChar(200), "200"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(textOf(c.number), c.text);
    }
}

TEST(CNumber, IntegerConversionsKeepLowOrderBitsAndExtendBySign) {
    // 300 is 0x12C, and its low byte 0x2C is 44. That fits in seven bits, so the signed and
    // unsigned char conversions agree.
    const CDataValueRef three100 = new CInt(300);
    EXPECT_EQ(three100->toUChar(), 44);
    EXPECT_EQ(three100->toChar(), 44);
    EXPECT_EQ(CDataValueRef(new CInt(-1))->toUShort(), 65535);
    const CNumberRef minusOne = CDataValueRef(new CChar(-1));
    // The signed char is widened with its sign before being read as unsigned, so -1 becomes 32 one
    // bits here and 64 in toULongLong.
    EXPECT_EQ(minusOne->toUInt(), 4294967295u);
    EXPECT_EQ(minusOne->toLongLong(), -1);
    EXPECT_EQ(minusOne->toULongLong(), ULLONG_MAX);
    const CNumberRef byte = CDataValueRef(new CUChar(255));
    // 0xFF is 255 in the unsigned source and -1 once read as a signed char. Widening from the
    // unsigned class adds zero bits, so toLongLong still gives 255.
    EXPECT_EQ(byte->toChar(), -1);
    EXPECT_EQ(byte->toLongLong(), 255);
    // Only the top bit is set. A double holds this power of two exactly, while a signed 64-bit
    // reading takes the bit as the sign and gives LLONG_MIN.
    const CNumberRef top = CDataValueRef(new CULongLong(1ULL << 63));
    EXPECT_EQ(top->toDouble(), 9223372036854775808.0);
    EXPECT_EQ(top->toLongLong(), LLONG_MIN);
    const CDataValueRef yes = new CBool(true);
    EXPECT_EQ(yes->toInt(), 1);
    EXPECT_EQ(yes->toDouble(), 1.0);
    EXPECT_TRUE(CDataValueRef(new CShort(-2))->toBool());
    EXPECT_FALSE(CDataValueRef(new CInt(0))->toBool());
}

TEST(CNumber, FloatingConversionsTruncateAndSaturate) {
    const struct {
        double value;
        int32_t toInt;
        // A negative value keeps its signed 32-bit pattern: -2.7 truncates to -2, which reads as
        // 4294967294, and -1e20 clamps to INT_MIN, which reads as 2147483648. Positive values
        // clamp at 4294967295 instead of INT_MAX.
        uint32_t toUInt;
        // The short is the low 16 bits of the clamped int, not a clamp to the range of short.
        // 3000000000 becomes INT_MAX, whose low half 0xFFFF is -1; INT_MIN has a zero low half;
        // 65537 is 0x10001 and gives 1.
        int16_t toShort;
        long long toLongLong;
        // Unlike the 32-bit unsigned conversion, this one turns negative input into 0, so -1.0
        // gives 0 and not ULLONG_MAX.
        unsigned long long toULongLong;
    } cases[] = {
        {3000000000.0, INT_MAX, 3000000000u, -1, 3000000000LL, 3000000000ULL},
        {-2.7, -2, 4294967294u, -2, -2, 0},
        {-1.0, -1, 4294967295u, -1, -1, 0},
        {4294967295.0, INT_MAX, 4294967295u, -1, 4294967295LL, 4294967295ULL},
        {4294967296.0, INT_MAX, 4294967295u, -1, 4294967296LL, 4294967296ULL},
        {1e20, INT_MAX, 4294967295u, -1, LLONG_MAX, ULLONG_MAX},
        {-1e20, INT_MIN, 2147483648u, 0, LLONG_MIN, 0},
        {65537.9, 65537, 65537u, 1, 65537, 65537},
        {std::nan(""), 0, 0, 0, 0, 0},
        {INFINITY, INT_MAX, 4294967295u, -1, LLONG_MAX, ULLONG_MAX},
    };
    for (const auto &c : cases) {
        const CNumberRef number = CDataValueRef(new CDouble(c.value));
        EXPECT_EQ(number->toInt(), c.toInt) << c.value;
        // The long conversions share the 32-bit expectations, so they clamp at the int limits even
        // where the platform's long is wider.
        EXPECT_EQ(number->toLong(), c.toInt) << c.value;
        EXPECT_EQ(number->toUInt(), c.toUInt) << c.value;
        EXPECT_EQ(number->toULong(), c.toUInt) << c.value;
        EXPECT_EQ(number->toShort(), c.toShort) << c.value;
        EXPECT_EQ(number->toUShort(), static_cast<uint16_t>(c.toShort)) << c.value;
        EXPECT_EQ(number->toChar(), static_cast<signed char>(c.toShort)) << c.value;
        EXPECT_EQ(number->toLongLong(), c.toLongLong) << c.value;
        EXPECT_EQ(number->toULongLong(), c.toULongLong) << c.value;
        // NaN is true although its integer conversions give 0, so toBool cannot be built on toInt.
        EXPECT_TRUE(number->toBool()) << c.value;
    }
    EXPECT_FALSE(CDataValueRef(new CDouble(0.0))->toBool());
    EXPECT_EQ(CDataValueRef(new CFloat(-2.7f))->toInt(), -2);
}

TEST(CNumber, DoubleToFloatRoundsToTheNearest) {
    EXPECT_EQ(CDataValueRef(new CDouble(0.1))->toFloat(), 0.1f);
    EXPECT_EQ(CDataValueRef(new CDouble(1e300))->toFloat(), INFINITY);
    EXPECT_EQ(CDataValueRef(new CDouble(-1e300))->toFloat(), -INFINITY);
    // Above the largest float by less than half a step: rounds down to it.
    EXPECT_EQ(CDataValueRef(new CDouble(double(FLT_MAX) * (1 + 1e-9)))->toFloat(), FLT_MAX);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(CDataValueRef(new CDouble(std::nan("")))->toFloat()));
}

TEST(CNumber, ObjectFrameworkNumbersAreAutoreleased) {
    // The pool has to exist before the first toNSNumber call, because it holds the only reference
    // to each number made below. The boxed CInt is gone when its statement ends, yet seven stays
    // usable until the pool goes.
    NSAutoreleasePool pool;
    NSNumber *seven = CNumberRef(CDataValueRef(new CInt(7)))->toNSNumber();
    EXPECT_EQ(seven->intValue(), 7);
    EXPECT_EQ(seven->retainCount(), 1); // the pool's
    EXPECT_EQ(CNumberRef(CDataValueRef(new CULongLong(ULLONG_MAX)))->toNSNumber()->unsignedLongLongValue(), ULLONG_MAX);
    EXPECT_EQ(CNumberRef(CDataValueRef(new CDouble(2.5)))->toNSNumber()->doubleValue(), 2.5);
    // 0.5 is exact in binary, so widening the float to double leaves it equal.
    EXPECT_EQ(CNumberRef(CDataValueRef(new CFloat(0.5f)))->toNSNumber()->doubleValue(), 0.5);
    EXPECT_TRUE(CNumberRef(CDataValueRef(new CBool(true)))->toNSNumber()->boolValue());
    EXPECT_EQ(CNumberRef(CDataValueRef(new CShort(-3)))->toNSNumber()->longLongValue(), -3);
    EXPECT_EQ(CNumberRef(CDataValueRef(new CUChar(250)))->toNSNumber()->longLongValue(), 250);
}

TEST(CNumberRef, YieldsNumbersOnly) {
    const CNumberRef fromNumber = CDataValueRef(new CInt(1));
    EXPECT_NE(fromNumber.get(), nullptr);
    // The text looks like a number, but the class of the object decides, so the reference yields
    // null.
    const CNumberRef fromString = CDataValueRef(new CString("1", kCFStringEncodingUTF8));
    EXPECT_EQ(fromString.get(), nullptr);
}
