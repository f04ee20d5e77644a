#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/internal/ScopedRef.h"
#include "tests/support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using platform::ScopedRef;

TEST(CFNumber, KeepsIntegersAndDoublesAndSaysWhenAValueDoesNotFit) {
    const int64_t big = int64_t(1) << 40;
    ScopedRef<CFNumberRef> large(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    int64_t wide = 0;
    EXPECT_TRUE(CFNumberGetValue(large.get(), kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, big);
    int32_t narrow = 0;
    EXPECT_FALSE(CFNumberGetValue(large.get(), kCFNumberSInt32Type, &narrow));
    EXPECT_FALSE(CFNumberIsFloatType(large.get()));

    const double half = 2.5;
    ScopedRef<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberDoubleType, &half));
    EXPECT_TRUE(CFNumberIsFloatType(real.get()));
    EXPECT_FALSE(CFNumberGetValue(real.get(), kCFNumberIntType, &narrow));
    EXPECT_EQ(narrow, 2);
    double back = 0;
    EXPECT_TRUE(CFNumberGetValue(real.get(), kCFNumberFloat64Type, &back));
    EXPECT_EQ(back, half);
    EXPECT_EQ(CFGetTypeID(real.get()), CFNumberGetTypeID());
}

TEST(CFNumber, BooleansAreNumbers) {
    const int32_t two = 2;
    ScopedRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_TRUE(CFBooleanGetValue(number.get()));
    NSNumber *boxed = NSNumber::numberWithBool(true);
    EXPECT_TRUE(CFEqual(kCFBooleanTrue, boxed));
    boxed->release();
}

TEST(CFShow, WritesTheTextUnchangedOnStandardError) {
    ScopedRef<CFStringRef> text(CFStringCreateWithCString(nullptr, "m_x=\xC3\xA9\n", kCFStringEncodingUTF8));
    tessik::testing::CapturedOutput captured;
    CFShow(text.get());
    CFShow(nullptr);
    EXPECT_EQ(captured.standardError(), "m_x=\xC3\xA9\n(null)");
    EXPECT_EQ(captured.standardOutput(), "");
}
