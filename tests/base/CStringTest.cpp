#include "tessik/base/CString.h"
#include "tessik/base/CSTR.h"

#include "tessik/base/CException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CException;
using tessik::CSTR;
using tessik::CString;
using tessik::CStringRef;

namespace {

constexpr CFStringEncoding kMacRoman = kCFStringEncodingMacRoman;
constexpr CFStringEncoding kUTF8 = kCFStringEncodingUTF8;

// Runs action and reports the kind word and message of the CException it
// throws ("no exception" when it throws none).
std::string thrown(const std::function<void()> &action) {
    try {
        action();
    } catch (const CException &e) {
        char kind[16];
        std::snprintf(kind, sizeof kind, "0x%08x ", e.getKind().word());
        return kind + std::string(e.getMessage());
    }
    return "no exception";
}

std::string bytesOf(const char *text) {
    std::string bytes;
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", *p);
        bytes += hex;
    }
    return bytes;
}

} // namespace

TEST(CString, AsciiTextIsTheSameInMacRomanAndUTF8) {
    CString macRoman("abc", kMacRoman);
    CString utf8("abc", kUTF8);
    EXPECT_STREQ(macRoman.getCharPtr(), "abc");
    EXPECT_STREQ(utf8.getCharPtr(), "abc");
    EXPECT_EQ(macRoman.compare(utf8), 0);
    EXPECT_EQ(macRoman.getLength(), 3);
    EXPECT_STREQ(static_cast<const char *>(macRoman), "abc");
}

TEST(CString, EncodingTable) {
    struct Case {
        const char *bytes;
        CFStringEncoding encoding;
        int length;
        const char *utf8Hex;
    } const cases[] = {
        {"\x8e", kMacRoman, 1, "c3a9"},             // e acute
        {"caf\x8e", kMacRoman, 4, "636166c3a9"},    // mixed text takes the conversion road
        {"\xc3\xa9", kUTF8, 1, "c3a9"},             // the same character from UTF-8
        {"\xf0\x9f\x8e\xac", kUTF8, 2, "f09f8eac"}, // outside the BMP: two units
        {"\xdb", kMacRoman, 1, "e282ac"},           // Mac Roman 0xDB is the euro sign
    };
    for (const auto &c : cases) {
        CString text(c.bytes, c.encoding);
        EXPECT_EQ(text.getLength(), c.length) << c.utf8Hex;
        EXPECT_EQ(bytesOf(text.getUTF8Ptr()), c.utf8Hex);
        EXPECT_EQ(bytesOf(text.getCharPtr()), c.utf8Hex) << "getCharPtr hands out UTF-8";
    }
    EXPECT_EQ(CString("\x8e", kMacRoman)[0], 0x00E9);
}

TEST(CString, TextThatDoesNotDecodeIsRefused) {
    EXPECT_EQ(thrown([] { CString("\xc3", kUTF8); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([] { CString("\xc0\x80", kUTF8); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([] { CString("\xed\xa0\x80", kUTF8); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([] { CString("\x80", CFStringEncoding{0x0600}); }), "0x02000000 Error: temp is null!");
    EXPECT_EQ(thrown([] { CString(static_cast<const char *>(nullptr), kUTF8); }), "0x02000000 Error: str is null!");
}

TEST(CString, CharPtrStaysWithTheTextAndFollowsChanges) {
    CString text("abc", kMacRoman);
    const char *before = text.getCharPtr();
    EXPECT_EQ(text.getCharPtr(), before);
    text.append(CString("def", kMacRoman));
    EXPECT_STREQ(text.getCharPtr(), "abcdef");
    EXPECT_EQ(text.getLength(), 6);
}

TEST(CString, CompareExactlyAndIgnoringCase) {
    CString a("a", kMacRoman);
    CString upperB("B", kMacRoman);
    EXPECT_EQ(a.compare(upperB, false), 1);
    EXPECT_EQ(a.compare(upperB, true), -1);
    EXPECT_EQ(CString("Stra\xc3\x9f"
                      "e",
                      kUTF8)
                  .compare(CString("STRA\xe1\xba\x9e"
                                   "E",
                                   kUTF8),
                           true),
              0);
    EXPECT_EQ(CString("\xce\xa3", kUTF8).compare(CString("\xcf\x82", kUTF8), true), 0); // sigma, final sigma
    EXPECT_TRUE(CString("abc", kMacRoman) == CString("abc", kUTF8));
    EXPECT_TRUE(CString("abc", kMacRoman) != CString("abd", kUTF8));
    EXPECT_TRUE(CString("ab", kMacRoman) < CString("abc", kMacRoman));
    EXPECT_TRUE(CString("b", kMacRoman) > CString("abc", kMacRoman));
    EXPECT_TRUE(CString("b", kMacRoman) >= CString("b", kMacRoman));
    EXPECT_TRUE(CString("a", kMacRoman) <= CString("b", kMacRoman));
    EXPECT_TRUE(CString("caf\x8e", kMacRoman).equals("caf\x8e"));
    EXPECT_FALSE(CString("abc", kMacRoman).equals("ABC"));
}

TEST(CString, CSTRFromCText) {
    EXPECT_TRUE(CSTR(static_cast<const char *>(nullptr)).isNull());
    CStringRef text = CSTR("hello");
    ASSERT_FALSE(text.isNull());
    EXPECT_STREQ(text->getCharPtr(), "hello");
    EXPECT_EQ(text->CountReferences(), 1);
    EXPECT_EQ(bytesOf(CSTR("\x8e")->getCharPtr()), "c3a9");
}

TEST(CStringConcurrency, TwoThreadsAskOneStringForItsCString) {
    const CStringRef text = CSTR("Fa\x8e\xdb and more non-ASCII text \x8e\x8e\x8e");
    std::vector<const char *> seen(2, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 1000; ++round) {
                seen[i] = text->getCharPtr();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_STREQ(seen[0], text->getUTF8Ptr());
}
