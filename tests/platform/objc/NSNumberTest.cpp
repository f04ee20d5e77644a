/*
 * Reads numbers back through other types than they were made from, including values that do not
 * fit the target, and compares numbers of different kinds.
 */
#include "platform/objc/NSNumber.h"
#include "platform/cf/CFBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NSNumber, ReadsBackAsEveryKind) {
    NSNumber *negative = NSNumber::numberWithLongLong(-5);
    EXPECT_EQ(negative->longLongValue(), -5);
    EXPECT_EQ(negative->doubleValue(), -5.0);
    EXPECT_TRUE(negative->boolValue());
    EXPECT_EQ(negative->description(), "-5");

    NSNumber *real = NSNumber::numberWithDouble(2.75);
    // Conversion to an integer drops the fraction: 2.75 gives 2.
    EXPECT_EQ(real->intValue(), 2);
    EXPECT_EQ(real->description(), "2.75");

    NSNumber *huge = NSNumber::numberWithDouble(1e30);
    // 1e30 is far above the largest long long, about 9.2e18, so the result stops at that limit.
    // NaN has no nearest integer and gives 0.
    EXPECT_EQ(huge->longLongValue(), std::numeric_limits<long long>::max());
    NSNumber *nan = NSNumber::numberWithDouble(std::nan(""));
    EXPECT_EQ(nan->longLongValue(), 0);

    NSNumber *yes = NSNumber::numberWithBool(true);
    EXPECT_EQ(yes->intValue(), 1);
    // A boolean true equals the integer 1, so equality goes by value and not by kind.
    EXPECT_TRUE(CFEqual(yes, NSNumber::numberWithInt(1)->autorelease()));
    EXPECT_FALSE(CFEqual(real, negative));

    for (NSNumber *number : {negative, real, huge, nan, yes}) {
        number->release();
    }
}
