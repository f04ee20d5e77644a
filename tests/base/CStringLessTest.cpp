/*
 * Checks that CStringLess orders string references by their text, so that sets and maps treat
 * separate objects with equal text as one key.
 */
#include "tessik/base/CStringLess.h"

#include "tessik/base/CSTR.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using tessik::CSTR;
using tessik::CStringLess;
using tessik::CStringRef;

TEST(CStringLess, OrdersByCaseSensitiveComparison) {
    const CStringLess less;
    // Upper case sorts first by character code: B is 66 and a is 97.
    EXPECT_TRUE(less(CSTR("B"), CSTR("a")));
    EXPECT_FALSE(less(CSTR("a"), CSTR("B")));
    EXPECT_FALSE(less(CSTR("same"), CSTR("same")));

    std::set<CStringRef, CStringLess> names = {CSTR("b"), CSTR("a"), CSTR("b"), CSTR("A")};
    ASSERT_EQ(names.size(), 3u);
    auto name = names.begin();
    EXPECT_STREQ((*name++)->getCharPtr(), "A");
    EXPECT_STREQ((*name++)->getCharPtr(), "a");
    EXPECT_STREQ((*name)->getCharPtr(), "b");

    std::map<CStringRef, int, CStringLess> counts;
    // Each CSTR call makes a new object, so the count reaches 2 only if keys match by text and not
    // by address.
    ++counts[CSTR("key")];
    ++counts[CSTR("key")];
    EXPECT_EQ(counts[CSTR("key")], 2);
}
