/*
 * Checks that each new identifier is 36 characters of upper-case hex digits, with dashes after
 * groups of 8, 4, 4 and 4, and differs from the previous one.
 */
#include "tessik/base/CUUIDString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using tessik::CUUIDString;

TEST(CUUIDString, HoldsANewStandardUUIDText) {
    CUUIDString first;
    CUUIDString second;
    const std::string text = first.getCharPtr();
    ASSERT_EQ(first.getLength(), 36);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(text[i], '-') << text;
        } else {
            // isxdigit accepts both cases, so islower is what rules out a to f.
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i])) << text;
        }
    }
    EXPECT_NE(first.compare(second), 0);
}
