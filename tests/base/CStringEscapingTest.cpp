/*
 * Checks percent escaping and unescaping, and the backslash escaping used for shell text. Each
 * case builds a CString from UTF-8 source, runs one operation and compares the UTF-8 result. Text
 * that cannot be represented in the chosen encoding must throw and not yield a partial string.
 */
#include "tessik/base/CString.h"

#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using tessik::testing::thrown;

using tessik::CString;
using tessik::CStringRef;

namespace {

// Takes ownership of the new string. The temporary reference lasts until the bytes have been
// copied into the result, then frees the string.
std::string text(CString *made) { return CStringRef(made)->getUTF8Ptr(); }

std::string withOption(const char *source, CString::eStringOptions option) {
    return CString(CString(source, kCFStringEncodingUTF8), option).getUTF8Ptr();
}

} // namespace

TEST(CStringEscaping, CopyOptions) {
    struct Case {
        const char *source;
        // The plain option leaves an ampersand alone, while the XML one turns it into %26. The
        // value 7 in the last row behaves like kAddPercentEscapes.
        CString::eStringOptions option;
        const char *expected;
    } const cases[] = {
        {"a&b", CString::kAddPercentEscapesForXML, "a%26b"},
        {"a&b", CString::kAddPercentEscapes, "a&b"},
        {"a b", CString::kAddPercentEscapes, "a%20b"},
        {"a b", CString::kAddPercentEscapesForXML, "a%20b"},
        {"<x>\"", CString::kAddPercentEscapesForXML, "%3Cx%3E%22"},
        {"caf\xc3\xa9", CString::kAddPercentEscapes, "caf%C3%A9"},
        {"a%20b%C3%A9", CString::kRemovePercentEscapes, "a b\xc3\xa9"},
        {"a%20b", CString::kCopy, "a%20b"},
        {"a b", static_cast<CString::eStringOptions>(7), "a%20b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withOption(c.source, c.option), c.expected) << c.source << " " << c.option;
    }
    // A lone FF byte is not valid UTF-8, so no string can be made and the constructor throws.
    EXPECT_EQ(thrown([] { withOption("%FF", CString::kRemovePercentEscapes); }), "0x02000000 Error: m_str is null!");
}

TEST(CStringEscaping, EscapeAndUnescapeString) {
    // The first set names characters to leave unescaped and the second names extra ones to escape.
    // With both given, the space stays and the slash, otherwise kept, becomes %2F.
    CFStringRef keep = CFStringCreateWithCString(nullptr, " ", kCFStringEncodingUTF8);
    CFStringRef also = CFStringCreateWithCString(nullptr, "/", kCFStringEncodingUTF8);
    const CString path("a b/c\xc3\xa9", kCFStringEncodingUTF8);
    EXPECT_EQ(text(CString::escapeString(path, nullptr, nullptr, kCFStringEncodingUTF8)), "a%20b/c%C3%A9");
    EXPECT_EQ(text(CString::escapeString(path, keep, also, kCFStringEncodingUTF8)), "a b%2Fc%C3%A9");
    // The encoding decides which bytes are escaped: the accented letter is the single byte 8E in
    // Mac Roman but C3 A9 in UTF-8.
    EXPECT_EQ(text(CString::escapeString(path, nullptr, nullptr, kCFStringEncodingMacRoman)), "a%20b/c%8E");
    EXPECT_EQ(text(CString::unescapeString(CString("a%20b%2Fc%C3%A9", kCFStringEncodingUTF8))), "a b/c\xc3\xa9");
    // 8E is a continuation byte in UTF-8 and cannot stand alone, so decoding fails.
    EXPECT_EQ(thrown([] { CString::unescapeString(CString("%8E", kCFStringEncodingUTF8)); }),
              "0x02000000 Error: m_str is null!");
    // This Chinese character has no Mac Roman byte, so there is nothing to escape and the call
    // throws.
    EXPECT_EQ(thrown([] {
                  CString::escapeString(CString("\xe4\xb8\x80", kCFStringEncodingUTF8), nullptr, nullptr,
                                        kCFStringEncodingMacRoman);
              }),
              "0x02000000 Error: m_str is null!");
    CFRelease(keep);
    CFRelease(also);
}

// Each special character gets one backslash in front, including tab and newline. The bytes of the
// accented letter pass through unchanged.
TEST(CStringEscaping, ShellEscapedFilename) {
    struct Case {
        const char *source;
        const char *expected;
    } const cases[] = {
        {"a b", "a\\ b"},
        {"\\", "\\\\"},
        {"", ""},
        {"plain-name_1.mov", "plain-name_1.mov"},
        {"!|&;<>()$'` \t\n*?[]#~=%\"", "\\!\\|\\&\\;\\<\\>\\(\\)\\$\\'\\`\\ \\\t\\\n\\*\\?\\[\\]\\#\\~\\=\\%\\\""},
        {"caf\xc3\xa9 (1)", "caf\xc3\xa9\\ \\(1\\)"},
    };
    for (const auto &c : cases) {
        const CString source(c.source, kCFStringEncodingUTF8);
        EXPECT_STREQ(source.shellEscapedFilename()->getUTF8Ptr(), c.expected) << c.source;
        EXPECT_STREQ(source.getUTF8Ptr(), c.source) << "the string itself is unchanged";
    }
}

// A dollar sign gets a backslash unless one already precedes it. In the row with a backslash and
// two dollars, the first is left alone and only the second gains one.
TEST(CStringEscaping, ShellEscapedCommand) {
    struct Case {
        const char *source;
        const char *expected;
    } const cases[] = {
        {"$HOME", "\\$HOME"}, {"\\$HOME", "\\$HOME"},       {"a$$", "a\\$\\$"},
        {"\\$$", "\\$\\$"},   {"no dollars", "no dollars"}, {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(CString(c.source, kCFStringEncodingUTF8).shellEscapedCommand()->getUTF8Ptr(), c.expected)
            << c.source;
    }
}
