/*
 * Checks how CString builds text from formats, integers, doubles and booleans, and how it converts
 * text back into numbers, bytes and UTF-16 units. The static makers return a new string that the
 * helper below wraps and frees, while the conversions are called on strings built in place.
 * Refused input is checked through the text of the exception, and output buffers are checked for
 * what was written and what was left alone.
 */
#include "tessik/base/CString.h"

#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using tessik::testing::thrown;

using tessik::CString;
using tessik::CStringRef;

namespace {

// The temporary reference owns the new string and frees it once its bytes have been copied out.
std::string text(CString *made) { return CStringRef(made)->getUTF8Ptr(); }

} // namespace

TEST(CStringFormatting, SprintfFollowsPrintfWithObjectsAnd64BitForms) {
    CFStringRef platform = CFStringCreateWithCString(nullptr, "platform", kCFStringEncodingUTF8);
    NSString *object = NSString::stringWithCString("object");
    NSNumber *number = NSNumber::numberWithInt(7);
    EXPECT_EQ(text(CString::sprintf("%d-%s-%.3f", 12, "ab", 0.5)), "12-ab-0.500");
    // A null object argument prints as (null) instead of failing.
    EXPECT_EQ(text(CString::sprintf("%@ %@ %@ %@", platform, object, static_cast<CFTypeRef>(number), nullptr)),
              "platform object 7 (null)");
    // Both values need the full 64 bits: -1 shifted by 40 is -1099511627776, and 1 shifted by 63
    // exceeds the signed range, so it also shows that qu is unsigned.
    EXPECT_EQ(text(CString::sprintf("%qd %qu", int64_t{-1} << 40, uint64_t{1} << 63)),
              "-1099511627776 9223372036854775808");
    EXPECT_EQ(text(CString::sprintf("caf\x8e %d", 1)), "caf\xc3\xa9 1") << "the format is read as Mac Roman";
    EXPECT_EQ(text(CString::sprintf(platform)), "platform");
    CFRelease(platform);
    object->release();
    number->release();
}

TEST(CStringFormatting, SprintfRefusals) {
    EXPECT_EQ(thrown([] { CString::sprintf(static_cast<const char *>(nullptr)); }),
              "0x02000000 Error: format is null!");
    EXPECT_EQ(thrown([] { CString::sprintf(CFStringRef(nullptr)); }), "0x02000000 Error: format is null!");
    // The %n form would store a count through this pointer. The format is refused, and the
    // variable must still be 0 afterwards.
    int written = 0;
    EXPECT_EQ(thrown([&] { CString::sprintf("%n", &written); }), "0x02000000 Error: m_str is null!");
    // FF is a character in Mac Roman, so this refusal shows that %s arguments are not read in the
    // same encoding as the format.
    EXPECT_EQ(thrown([] { CString::sprintf("%s", "\xff"); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(written, 0);
}

TEST(CStringFormatting, FromIntOn64Bits) {
    EXPECT_EQ(text(CString::fromInt(-42)), "-42");
    EXPECT_EQ(text(CString::fromInt(0)), "0");
    EXPECT_EQ(text(CString::fromInt(INT_MAX)), "2147483647");
    EXPECT_EQ(text(CString::fromInt(INT_MIN)), "-2147483648");
}

TEST(CStringFormatting, FromDoubleTable) {
    struct Case {
        double value;
        // Stripping removes zeros at the end of the fraction, and the point as well when nothing
        // follows it: 3.000000 becomes 3. Zeros of the whole part stay, so 100 with precision 0 is
        // still 100.
        bool stripZeros;
        // A precision of -1 gives the usual six decimals, as in 2.500000.
        int precision;
        const char *expected;
    } const cases[] = {
        {2.5, true, -1, "2.5"},         {2.5, false, -1, "2.500000"},
        {1.5, true, 3, "1.5"},          {100.0, true, 0, "100"},
        {-0.25, true, -1, "-0.25"},     {3.0, true, -1, "3"},
        {0.0, true, -1, "0"},           {29.97, true, 2, "29.97"},
        {25.0, true, 2, "25"},          {1e20, true, -1, "100000000000000000000"},
        {2.0, false, 2, "2.00"},        {std::numeric_limits<double>::infinity(), true, -1, "inf"},
        {std::nan(""), true, 2, "nan"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(CString::fromDouble(c.value, c.stripZeros, c.precision)), c.expected)
            << c.value << " " << c.stripZeros << " " << c.precision;
    }
}

TEST(CStringFormatting, FromBool) {
    EXPECT_EQ(text(CString::fromBool(true, false)), "true");
    EXPECT_EQ(text(CString::fromBool(false, false)), "false");
    EXPECT_EQ(text(CString::fromBool(true, true)), "yes");
    EXPECT_EQ(text(CString::fromBool(false, true)), "no");
}

TEST(CStringConversion, ValueConversions) {
    const CString number(" -12.75e1 apples", kCFStringEncodingMacRoman);
    EXPECT_EQ(number.toInt(), -12);
    EXPECT_EQ(number.toDouble(), -127.5);
    EXPECT_EQ(CString("none", kCFStringEncodingMacRoman).toInt(), 0);
    EXPECT_EQ(CString("none", kCFStringEncodingMacRoman).toDouble(), 0.0);
    CStringRef copy(number.toString());
    // toString returns a separate object with equal text, and the reference above owns it.
    EXPECT_NE(copy.get(), &number);
    EXPECT_TRUE(*copy == number);
    EXPECT_EQ(thrown([&] { (void)number.toBool(); }),
              "0x01000000 this type of conversion cannot be made for this object");
}

TEST(CStringConversion, ToAnsiWritesWhenItFits) {
    const CString accented("caf\x8e", kCFStringEncodingMacRoman);
    char buffer[8];
    // The size counts the terminator: four Mac Roman bytes and a zero need exactly 5, so 4 is
    // refused with null.
    EXPECT_EQ(accented.toAnsi(buffer, 5, kCFStringEncodingMacRoman), buffer);
    EXPECT_STREQ(buffer, "caf\x8e");
    EXPECT_EQ(accented.toAnsi(buffer, 4, kCFStringEncodingMacRoman), nullptr) << "one byte short";
    // The accented letter takes two bytes in UTF-8, so the same text needs 3 + 2 + 1 = 6.
    EXPECT_EQ(accented.toAnsi(buffer, 6, kCFStringEncodingUTF8), buffer);
    EXPECT_STREQ(buffer, "caf\xc3\xa9");
    EXPECT_EQ(CString("\xe4\xb8\x80", kCFStringEncodingUTF8).toAnsi(buffer, 8, kCFStringEncodingMacRoman), nullptr);
    EXPECT_EQ(thrown([&] { accented.toAnsi(nullptr, 4, kCFStringEncodingUTF8); }), "0x02000000 Error: buffer is null!");
}

TEST(CStringConversion, ToUnicodeCopiesWithinTheText) {
    const CString accented("caf\x8e", kCFStringEncodingMacRoman);
    // The ones mark units that have not been written, so a stray terminator or an overrun within
    // the array would show.
    unsigned short units[4] = {1, 1, 1, 1};
    EXPECT_EQ(accented.toUnicode(units, 2), units);
    EXPECT_EQ(units[0], 'c');
    EXPECT_EQ(units[1], 'a');
    EXPECT_EQ(units[2], 1) << "no terminator";
    accented.toUnicode(units, 4);
    EXPECT_EQ(units[3], 0x00E9);
    // The text has four units and so does the array, so a count of 5 must be refused before
    // anything is copied past the end.
    EXPECT_EQ(thrown([&] { accented.toUnicode(units, 5); }), "0x01000000 count beyond text (count = 5, length = 4)");
    EXPECT_EQ(thrown([&] { accented.toUnicode(nullptr, 1); }), "0x02000000 Error: buffer is null!");
}
