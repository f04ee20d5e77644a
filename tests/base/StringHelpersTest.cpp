#include "tessik/base/StringHelpers.h"

#include "base/support/Thrown.h"
#include "tessik/base/CSTR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tessik::CSTR;
using tessik::CStringRef;

namespace {
class CNotAString : public tessik::CDataValue {};
} // namespace

TEST(StringHelpers, EmptyAndNullNormalisation) {
    const CStringRef none;
    const CStringRef empty = CSTR("");
    const CStringRef text = CSTR("text");

    EXPECT_FALSE(tessik::isEmptyString(none));
    EXPECT_TRUE(tessik::isEmptyString(empty));
    EXPECT_FALSE(tessik::isEmptyString(text));

    EXPECT_TRUE(tessik::emptyToNullString(empty).isNull());
    EXPECT_TRUE(tessik::emptyToNullString(none).isNull());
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
    EXPECT_TRUE(tessik::copyString(none).isNull());
    EXPECT_STREQ(tessik::copyString(text)->getCharPtr(), "text");
}

TEST(StringHelpers, OrderingByExactComparison) {
    std::vector<CStringRef> names = {CSTR("b"), CSTR("B"), CSTR("a")};
    std::sort(names.begin(), names.end(), [](const CStringRef &x, const CStringRef &y) { return x < y; });
    EXPECT_STREQ(names[0]->getCharPtr(), "B");
    EXPECT_STREQ(names[1]->getCharPtr(), "a");
    EXPECT_STREQ(names[2]->getCharPtr(), "b");
    EXPECT_FALSE(CSTR("a") < CSTR("a"));
}

TEST(StringHelpers, AValueThatIsNoStringIsNoStringObject) {
    const CStringRef notAString(tessik::CDataValueRef(new CNotAString));
    EXPECT_EQ(notAString.get(), nullptr);
    EXPECT_EQ(thrown([&] { tessik::isEmptyString(notAString); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}
