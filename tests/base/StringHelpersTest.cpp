/*
 * Checks helper functions that turn null and empty strings into each other, copy strings and order
 * them. The normal cases run over three inputs: a null reference, an empty string and a real text.
 * The later tests separate two failures that look alike through get(): a reference made from a
 * value that is no string, and one that never pointed at anything. They throw different kinds and
 * messages, and the helpers accept only the second.
 */
#include "tessik/base/StringHelpers.h"

#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CStringRef;

namespace {
// Shares the base class but is not a string, so the downcast in CStringRef has nothing to give.
class CNotAString : public tessik::CDataValue {};
} // namespace

TEST(StringHelpers, EmptyAndNullNormalisation) {
    const CStringRef none;
    const CStringRef empty = CSTR("");
    const CStringRef text = CSTR("text");

    // Null does not count as empty, so callers that treat both alike have to check for null as
    // well.
    EXPECT_FALSE(tessik::isEmptyString(none));
    EXPECT_TRUE(tessik::isEmptyString(empty));
    EXPECT_FALSE(tessik::isEmptyString(text));

    EXPECT_TRUE(tessik::emptyToNullString(empty).isNull());
    EXPECT_TRUE(tessik::emptyToNullString(none).isNull());
    // Real text comes back as the same object, with no copy made. The helpers with Copy in their
    // name must return a new object instead.
    EXPECT_EQ(tessik::emptyToNullString(text).get(), text.get());

    EXPECT_EQ(tessik::nullToEmptyString(none)->getLength(), 0);
    EXPECT_EQ(tessik::nullToEmptyString(text).get(), text.get());

    EXPECT_TRUE(tessik::emptyToNullCopyString(none).isNull());
    EXPECT_TRUE(tessik::emptyToNullCopyString(empty).isNull());
    const CStringRef copied = tessik::emptyToNullCopyString(text);
    EXPECT_NE(copied.get(), text.get());
    EXPECT_STREQ(copied->getCharPtr(), "text");

    EXPECT_EQ(tessik::nullToEmptyCopyString(none)->getLength(), 0);
    EXPECT_NE(tessik::nullToEmptyCopyString(text).get(), text.get());
    // Copying null stays null and is no error, unlike nullToEmptyCopyString, which makes an empty
    // string of it.
    EXPECT_TRUE(tessik::copyString(none).isNull());
    EXPECT_STREQ(tessik::copyString(text)->getCharPtr(), "text");
}

TEST(StringHelpers, OrderingByExactComparison) {
    std::vector<CStringRef> names = {CSTR("b"), CSTR("B"), CSTR("a")};
    // The operator compares the texts and not the addresses. By unit value 'B' (0x42) comes before
    // 'a' (0x61) and 'b' (0x62), so case is not ignored.
    std::sort(names.begin(), names.end(), [](const CStringRef &x, const CStringRef &y) { return x < y; });
    EXPECT_STREQ(names[0]->getCharPtr(), "B");
    EXPECT_STREQ(names[1]->getCharPtr(), "a");
    EXPECT_STREQ(names[2]->getCharPtr(), "b");
    // Equal texts must not be less than each other, or std::sort would be given an invalid order.
    EXPECT_FALSE(CSTR("a") < CSTR("a"));
}

TEST(StringHelpers, AValueThatIsNoStringMeetsTheStringsNullGuard) {
    const CStringRef notAString(tessik::CDataValueRef(new CNotAString));
    const CStringRef text = CSTR("text");
    // Looks just like a null reference from here, yet the helpers that accept null throw for this
    // one.
    EXPECT_EQ(notAString.get(), nullptr);
    const struct {
        const char *helper;
        // Each lambda has its own type, so std::function is what lets them share one table.
        std::function<void()> call;
    } cases[] = {
        {"isEmptyString", [&] { tessik::isEmptyString(notAString); }},
        {"copyString", [&] { tessik::copyString(notAString); }},
        {"emptyToNullString", [&] { tessik::emptyToNullString(notAString); }},
        {"emptyToNullCopyString", [&] { tessik::emptyToNullCopyString(notAString); }},
        {"nullToEmptyCopyString", [&] { tessik::nullToEmptyCopyString(notAString); }},
        {"operator< left", [&] { (void)(notAString < text); }},
        {"operator< right", [&] { (void)(text < notAString); }},
        {"CSTR", [&] { CSTR(notAString); }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thrown(c.call), "0x02000000 Error: this is null!") << c.helper;
    }
}

TEST(StringHelpers, AReallyNullReferenceIsTheNullReferenceError) {
    const CStringRef none;
    // The comparison does not treat null as the smallest value. It throws, so a list holding null
    // references cannot be sorted with it.
    EXPECT_EQ(thrown([&] { (void)(none < CSTR("a")); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    EXPECT_EQ(thrown([&] { none->getLength(); }), "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}
