/*
 * Round-trips 64-bit integers through CFNumber and checks that misuse ends the process with a
 * message.
 */
#include "platform/cf/CFNumber.h"

#include <gtest/gtest.h>

namespace {

TEST(CFNumber, KeepsSixtyFourBits) {
    for (const int64_t value : {int64_t(0), int64_t(-1), int64_t(1) << 62, INT64_MIN}) {
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
        // Starts at 1, which is none of the tested values, so a read that stores nothing fails the
        // comparison.
        int64_t read = 1;
        EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt64Type, &read));
        EXPECT_EQ(read, value);
        CFRelease(number);
    }
}

TEST(CFNumberDeathTest, MisuseStops) {
    const int64_t value = 1;
    EXPECT_DEATH(CFNumberCreate(nullptr, 3, &value), "CFNumberCreate called with a number type other than");
    EXPECT_DEATH(CFNumberGetValue(nullptr, kCFNumberSInt64Type, nullptr), "CFNumberGetValue called with NULL");
}

} // namespace
