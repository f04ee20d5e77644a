/*
 * Exercises a text class from construction through conversion, comparison, searching, appending
 * and assignment, and pins down how each refuses bad input. Every test builds its own strings, so
 * no state passes from one to another. Failures are compared as text: thrown runs a lambda and
 * yields the exception's kind word in hex followed by its message. Results are mostly read back as
 * UTF-8 through getCharPtr or getUTF8Ptr, whatever encoding the source bytes had, while lengths
 * and positions count UTF-16 units.
 */
#include "tessik/base/CString.h"
#include "tessik/base/CSTR.h"

#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using tessik::testing::thrown;

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSTR;
using tessik::CString;
using tessik::CStringRef;

namespace {

constexpr CFStringEncoding kMacRoman = kCFStringEncodingMacRoman;
constexpr CFStringEncoding kUTF8 = kCFStringEncodingUTF8;

// Spells each byte up to the terminating zero as two lower-case hex digits, so a failed comparison
// shows bytes and not garbled text: the UTF-8 form of e acute gives "c3a9". The unsigned view
// matters, because a negative char would be widened with its sign, and 0xc3 would come out as
// "fff" after the cut to the buffer's size.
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
    // Comparison works on the decoded text, so the encoding each side was built from plays no
    // part.
    EXPECT_EQ(macRoman.compare(utf8), 0);
    EXPECT_EQ(macRoman.getLength(), 3);
    EXPECT_STREQ(static_cast<const char *>(macRoman), "abc");
}

TEST(CString, EncodingTable) {
    struct Case {
        const char *bytes;
        CFStringEncoding encoding;
        // Counted in UTF-16 units. U+1F3AC is stored as the pair D83C DFAC, hence 2, although it
        // is one character and four UTF-8 bytes.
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
    // Indexing yields a UTF-16 unit, so the source byte 0x8E reads back as U+00E9.
    EXPECT_EQ(CString("\x8e", kMacRoman)[0], 0x00E9);
}

TEST(CString, TextThatDoesNotDecodeIsRefused) {
    // A two-byte lead with nothing after it.
    EXPECT_EQ(thrown([] { CString("\xc3", kUTF8); }), "0x02000000 Error: m_str is null!");
    // An overlong form of the zero character, which strict UTF-8 forbids.
    EXPECT_EQ(thrown([] { CString("\xc0\x80", kUTF8); }), "0x02000000 Error: m_str is null!");
    // The surrogate D800 written as three bytes, which is not valid UTF-8 either.
    EXPECT_EQ(thrown([] { CString("\xed\xa0\x80", kUTF8); }), "0x02000000 Error: m_str is null!");
    // With this encoding a different check fails, the one on temp, so the message differs from
    // that for undecodable UTF-8.
    EXPECT_EQ(thrown([] { CString("\x80", CFStringEncoding{0x0600}); }), "0x02000000 Error: temp is null!");
    // The cast selects the char constructor, since others take a pointer first as well. Null is
    // reported under the argument's own name.
    EXPECT_EQ(thrown([] { CString(static_cast<const char *>(nullptr), kUTF8); }), "0x02000000 Error: str is null!");
}

TEST(CString, CharPtrStaysWithTheTextAndFollowsChanges) {
    CString text("abc", kMacRoman);
    const char *before = text.getCharPtr();
    // With no change in between, a second call must return the same address, not merely equal
    // text.
    EXPECT_EQ(text.getCharPtr(), before);
    // A conversion kept from the calls above would still read "abc", so the append has to make the
    // next call convert again. The old pointer is not read after this point.
    text.append(CString("def", kMacRoman));
    EXPECT_STREQ(text.getCharPtr(), "abcdef");
    EXPECT_EQ(text.getLength(), 6);
}

TEST(CString, CompareExactlyAndIgnoringCase) {
    CString a("a", kMacRoman);
    CString upperB("B", kMacRoman);
    // Exact order goes by unit value: 'a' is 0x61 and 'B' is 0x42, so "a" comes after "B".
    // Ignoring case it is a against b, and the sign flips.
    EXPECT_EQ(a.compare(upperB, false), 1);
    EXPECT_EQ(a.compare(upperB, true), -1);
    // Sharp s (U+00DF) against its capital form (U+1E9E). The literals are split because e and E
    // are hex digits and would otherwise be taken into the escape before them.
    EXPECT_EQ(CString("Stra\xc3\x9f"
                      "e",
                      kUTF8)
                  .compare(CString("STRA\xe1\xba\x9e"
                                   "E",
                                   kUTF8),
                           true),
              0);
    // Lower-casing alone would not be enough here: capital sigma becomes the ordinary small sigma,
    // which is a different character from the final one. Both have to be folded to a common form.
    EXPECT_EQ(CString("\xce\xa3", kUTF8).compare(CString("\xcf\x82", kUTF8), true), 0); // sigma, final sigma
    EXPECT_TRUE(CString("abc", kMacRoman) == CString("abc", kUTF8));
    EXPECT_TRUE(CString("abc", kMacRoman) != CString("abd", kUTF8));
    // A text that is a prefix of another sorts before it.
    EXPECT_TRUE(CString("ab", kMacRoman) < CString("abc", kMacRoman));
    EXPECT_TRUE(CString("b", kMacRoman) > CString("abc", kMacRoman));
    EXPECT_TRUE(CString("b", kMacRoman) >= CString("b", kMacRoman));
    EXPECT_TRUE(CString("a", kMacRoman) <= CString("b", kMacRoman));
    // No encoding is given here, and the byte 0x8E still matches e acute, so bare C text is taken
    // as Mac Roman. The next check shows that case counts.
    EXPECT_TRUE(CString("caf\x8e", kMacRoman).equals("caf\x8e"));
    EXPECT_FALSE(CString("abc", kMacRoman).equals("ABC"));
}

TEST(CString, CSTRFromCText) {
    // Null C text gives a null reference here, where the CString constructor throws.
    EXPECT_TRUE(CSTR(static_cast<const char *>(nullptr)).isNull());
    CStringRef text = CSTR("hello");
    ASSERT_FALSE(text.isNull());
    EXPECT_STREQ(text->getCharPtr(), "hello");
    // The returned reference is the only owner, so nothing else keeps the string alive.
    EXPECT_EQ(text->CountReferences(), 1);
    EXPECT_EQ(bytesOf(CSTR("\x8e")->getCharPtr()), "c3a9");
}

TEST(CString, ConstructorsFromEverySource) {
    EXPECT_EQ(CString(kMacRoman).getLength(), 0);
    // The constructor itself accepts this encoding, as noText in GuardsAgainstMissingText shows.
    // The error comes with the first use.
    EXPECT_EQ(thrown([] { CString(CFStringEncoding{0x0600}).getLength(); }), "0x02000000 Error: m_str is null!");
    CString mutableEmpty(true, 8);
    EXPECT_EQ(mutableEmpty.getLength(), 0);
    // The 8 given above is no upper limit: these 21 units all fit.
    mutableEmpty.append(CString("more than eight units", kMacRoman));
    EXPECT_STREQ(mutableEmpty.getCharPtr(), "more than eight units");
    const unsigned short units[] = {'h', 0x00E9, 'l'};
    // The count is passed separately, so the array needs no terminating zero.
    EXPECT_STREQ(CString(units, 3).getUTF8Ptr(), "h\xc3\xa9l");
    EXPECT_EQ(thrown([] { CString(static_cast<const unsigned short *>(nullptr), 1); }),
              "0x02000000 Error: str is null!");
    CFStringRef platform = CFStringCreateWithCString(nullptr, "platform", kUTF8);
    CString fromPlatform(platform);
    // The creator's reference is given up before the text is read, so fromPlatform must have its
    // own hold on it.
    CFRelease(platform);
    EXPECT_STREQ(fromPlatform.getCharPtr(), "platform");
    EXPECT_EQ(thrown([] { CString(CFStringRef(nullptr)); }), "0x02000000 Error: m_str is null!");
    CString copy(fromPlatform);
    EXPECT_TRUE(copy == fromPlatform);
}

TEST(CString, Substrings) {
    const CString text("abcdef", kMacRoman);
    // A length of 0 means everything up to the end, so start 2 of 6 gives four units.
    EXPECT_STREQ(CString(text, 2, 0).getCharPtr(), "cdef");
    EXPECT_STREQ(CString(text, 0, 3).getCharPtr(), "abc");
    // A start equal to the length is still allowed and gives empty text. Start 7 below is refused
    // even with length 0.
    EXPECT_STREQ(CString(text, 6, 0).getCharPtr(), "");
    // The start alone is in range, but 4 + 3 = 7 passes the end at 6.
    EXPECT_EQ(thrown([&] { CString(text, 4, 3); }),
              "0x01000000 substring outside the text (start = 4, length = 3, text length = 6)");
    EXPECT_EQ(thrown([&] { CString(text, -1, 2); }),
              "0x01000000 substring outside the text (start = -1, length = 2, text length = 6)");
    EXPECT_EQ(thrown([&] { CString(text, 7, 0); }),
              "0x01000000 substring outside the text (start = 7, length = 0, text length = 6)");
    EXPECT_EQ(thrown([&] { CString(text, 1, -1); }),
              "0x01000000 substring outside the text (start = 1, length = -1, text length = 6)");
}

TEST(CString, FromBufferBytes) {
    CBufferRef buffer(new CBuffer("caf\x8e!", 5, true));
    // Only the first 4 of the 5 bytes are decoded, which leaves out the '!'.
    EXPECT_STREQ(CString(buffer, 4, kMacRoman).getUTF8Ptr(), "caf\xc3\xa9");
    // For a buffer, a count of 0 means no bytes, unlike the substring length 0 that means the
    // rest.
    EXPECT_STREQ(CString(buffer, 0, kMacRoman).getCharPtr(), "");
    EXPECT_EQ(thrown([&] { CString(buffer, 6, kMacRoman); }),
              "0x01000000 byteCount beyond buffer (byteCount = 6, m_capacity = 5)");
    EXPECT_EQ(thrown([&] { CString(buffer, -1, kMacRoman); }),
              "0x01000000 byteCount beyond buffer (byteCount = -1, m_capacity = 5)");
    // The count is fine, but 0x8E is a continuation byte with no lead before it, so the bytes are
    // not UTF-8.
    EXPECT_EQ(thrown([&] { CString(buffer, 4, kUTF8); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([] { CString(CBufferRef(), 0, kMacRoman); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST(CString, Str255AndExternalRepresentations) {
    // The first byte is the length. The 'z' lies beyond the 3 counted bytes and must not show up
    // in the text.
    const unsigned char pascal[] = {3, 'a', 'b', 'c', 'z'};
    EXPECT_STREQ(CStringRef(CString::createFromStr255(pascal))->getCharPtr(), "abc");
    const unsigned char empty[] = {0};
    EXPECT_EQ(CStringRef(CString::createFromStr255(empty))->getLength(), 0);
    // 0x8E coming out as e acute shows that the counted bytes are read as Mac Roman.
    const unsigned char accented[] = {1, 0x8E};
    EXPECT_STREQ(CStringRef(CString::createFromStr255(accented))->getUTF8Ptr(), "\xc3\xa9");

    struct Case {
        // Built with an explicit size, because the bytes contain zeros and a plain C string would
        // end at the first one.
        std::string bytes;
        const char *utf8;
    } const cases[] = {
        {std::string("\xfe\xff\x00\x61\x00\xe9", 6), "a\xc3\xa9"},
        {std::string("\xff\xfe\x61\x00\xe9\x00", 6), "a\xc3\xa9"},
        {std::string("\x00\x61\x00\xe9", 4), "a\xc3\xa9"},
    };
    // The same "a" and e acute arrive with a big-endian mark, with a little-endian mark and with
    // none. The mark sets the byte order and is not part of the text; without one the bytes are
    // read as big-endian.
    for (const auto &c : cases) {
        CBufferRef buffer(new CBuffer(c.bytes.data(), static_cast<int>(c.bytes.size()), true));
        CStringRef text(CString::createFromExternalRepresentation(buffer, buffer->getCapacity(), 0x0100));
        EXPECT_STREQ(text->getUTF8Ptr(), c.utf8);
    }
    // A byte order mark followed by half a unit, so the byte count is odd and no text results.
    CBufferRef odd(new CBuffer("\xfe\xff\x00", 3, true));
    EXPECT_EQ(thrown([&] { CString::createFromExternalRepresentation(odd, 3, 0x0100); }),
              "0x02000000 Error: cfstr is null!");
}

TEST(CString, FourCharCodes) {
    // The highest byte becomes the first character: 0x41 is 'A' and 0x44 is 'D'.
    CStringRef code(CString::createFrom4CharCode(0x41424344));
    EXPECT_STREQ(code->getCharPtr(), "ABCD");
    EXPECT_EQ(code->toFourCharCode(), 0x41424344u);
    // Zero bytes at the end are dropped, leaving two characters. Such a code cannot be turned
    // back, because the return trip demands exactly four.
    CStringRef shortCode(CString::createFrom4CharCode(0x41420000));
    EXPECT_STREQ(shortCode->getCharPtr(), "AB");
    EXPECT_EQ(thrown([&] { shortCode->toFourCharCode(); }), "0x01000000 string not 4 bytes long");
    // The trailing 0x20 is a space and not a zero, so it is kept and the round trip works.
    EXPECT_EQ(CStringRef(CString::createFrom4CharCode(0x6F736120))->toFourCharCode(), 0x6F736120u); // 'osa '
}

TEST(CString, IndexingGuardsItsBound) {
    const CString text("ab", kMacRoman);
    EXPECT_EQ(text[1], 'b');
    // The index equal to the length is refused too: there is no readable terminator as in a C
    // string.
    EXPECT_EQ(thrown([&] { (void)text[2]; }), "0x01000000 index beyond text (index = 2, length = 2)");
    EXPECT_EQ(thrown([&] { (void)text[-1]; }), "0x01000000 index beyond text (index = -1, length = 2)");
}

TEST(CString, FindBeginsEndsContains) {
    const CString text("abcb", kMacRoman);
    const CString b("b", kMacRoman);
    int position = -1;
    // The position counts from the start of the text and not from the search start: the 'b' at or
    // after 2 is at 3.
    EXPECT_TRUE(text.find(b, 2, &position, false));
    EXPECT_EQ(position, 3);
    EXPECT_TRUE(text.find(b, 0, &position, false));
    EXPECT_EQ(position, 1);
    // Set back to a value no match can give, so the check below can tell an untouched position
    // from the earlier 1.
    position = -1;
    EXPECT_FALSE(text.find(CString("x", kMacRoman), 0, &position, false));
    EXPECT_EQ(position, -1) << "untouched when nothing is found";
    // Starting exactly at the end is legal and finds nothing. One further, at 5, is an error.
    EXPECT_FALSE(text.find(b, 4, &position, false));
    EXPECT_TRUE(text.find(CString("CB", kMacRoman), 0, &position, true));
    EXPECT_EQ(position, 2);
    EXPECT_EQ(thrown([&] { text.find(b, 5, &position, false); }),
              "0x01000000 search start beyond text (start = 5, length = 4)");
    EXPECT_EQ(thrown([&] { text.find(b, -1, &position, false); }),
              "0x01000000 search start beyond text (start = -1, length = 4)");

    const CString abc("abc", kMacRoman);
    // "bc" does occur, but not at the start, so this must differ from contains.
    EXPECT_FALSE(abc.beginsWith(CString("bc", kMacRoman), false));
    EXPECT_TRUE(abc.beginsWith(CString("AB", kMacRoman), true));
    EXPECT_TRUE(abc.endsWith(CString("bc", kMacRoman), false));
    // A suffix longer than the text is simply no match, not an out-of-range error.
    EXPECT_FALSE(abc.endsWith(CString("zabc", kMacRoman), false));
    EXPECT_FALSE(abc.endsWith(CString("ab", kMacRoman), false));
    EXPECT_TRUE(abc.contains(CString("B", kMacRoman), true));
    EXPECT_FALSE(abc.contains(CString("B", kMacRoman), false));
}

TEST(CString, AppendsFromEverySource) {
    CString text("abc", kMacRoman);
    (void)text.getCharPtr();
    text.append(CString("def", kMacRoman));
    EXPECT_STREQ(text.getCharPtr(), "abcdef");
    EXPECT_EQ(text.getLength(), 6);
    text.append("\x8e", kMacRoman);
    const unsigned short units[] = {'x', 'y'};
    text.append(units, 2);
    // The cast picks the overload for a single UTF-16 unit.
    text.append(static_cast<unsigned short>('!'));
    EXPECT_STREQ(text.getUTF8Ptr(), "abcdef\xc3\xa9xy!");
    // Source and target are the same string, so it is read while it grows. The 6 + 1 + 2 + 1 = 10
    // units must double to 20, with nothing lost or repeated further.
    text.append(text);
    EXPECT_EQ(text.getLength(), 20);
    EXPECT_EQ(thrown([&] { text.append(static_cast<const char *>(nullptr), kUTF8); }),
              "0x02000000 Error: str is null!");
    EXPECT_EQ(thrown([&] { text.append(static_cast<const unsigned short *>(nullptr), 1); }),
              "0x02000000 Error: c is null!");
}

TEST(CString, AppendingBytesThatDoNotDecodeIsRefusedAndChangesNothing) {
    CString text("keep", kMacRoman);
    // Unlike the constructors, append names the encoding in its message and throws under the other
    // kind word.
    EXPECT_EQ(thrown([&] { text.append("\xff", kUTF8); }), "0x01000000 str does not decode in encoding 0x08000100");
    EXPECT_EQ(thrown([&] { text.append("x", CFStringEncoding{0x0600}); }),
              "0x01000000 str does not decode in encoding 0x00000600");
    EXPECT_STREQ(text.getCharPtr(), "keep");
}

TEST(CString, Assignment) {
    CString text("old", kMacRoman);
    text = CString("new", kMacRoman);
    EXPECT_STREQ(text.getCharPtr(), "new");
    const CString &same = text;
    // Assigns the string to itself through a second name. Letting go of the old text before taking
    // the new one would lose it here.
    text = same;
    EXPECT_STREQ(text.getCharPtr(), "new");
    // Assigning C text compiles but always throws, since there is no place to name an encoding.
    // The old text stays.
    EXPECT_EQ(thrown([&] { text = "plain"; }),
              "0x01000000 disallowed, because encoding not specified. Use a constructor instead");
    EXPECT_STREQ(text.getCharPtr(), "new");
}

TEST(CString, TextWithoutUTF8FormCannotBeHandedOut) {
    // Half of a surrogate pair. It can be held as one unit, but it has no UTF-8 form, so the
    // failure comes at conversion and not at construction.
    const unsigned short lone[] = {0xD800};
    const CString text(lone, 1);
    EXPECT_EQ(text.getLength(), 1);
    EXPECT_EQ(thrown([&] { (void)text.getCharPtr(); }),
              "0x01000000 failed to convert using CFStringGetCString for kCFStringEncodingUTF8");
}

TEST(CString, GuardsAgainstMissingText) {
    // This constructor leaves the object without any text and does not throw, so each operation
    // has to check for itself. The messages tell the sides apart: str.m_str is the argument's
    // text, m_str the object's own.
    const CString noText(CFStringEncoding{0x0600});
    const CString text("x", kMacRoman);
    EXPECT_EQ(thrown([&] { text.compare(noText); }), "0x02000000 Error: str.m_str is null!");
    EXPECT_EQ(thrown([&] { noText.compare(text); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([&] { (void)noText.getStringRef(); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(thrown([&] { CString copy(noText); }), "0x02000000 Error: str.m_str is null!");
    // The missing output pointer is refused although the search itself would succeed at 0.
    EXPECT_EQ(thrown([&] { text.find(text, 0, nullptr, false); }), "0x02000000 Error: position is null!");
}

TEST(CStringRef, DowncastsAValueToItsString) {
    CStringRef text = CSTR("value");
    tessik::CDataValueRef value = text;
    // Goes back from the general value reference to the string type and must reach the same
    // object. With text, value and back all holding it, the count is 3.
    CStringRef back = value;
    EXPECT_EQ(back.get(), text.get());
    EXPECT_EQ(text->CountReferences(), 3);
}

TEST(CStringConcurrency, TwoThreadsAskOneStringForItsCString) {
    const CStringRef text = CSTR("Fa\x8e\xdb and more non-ASCII text \x8e\x8e\x8e");
    // One slot per thread, sized before the threads start, so they write to separate elements and
    // the vector never moves.
    std::vector<const char *> seen(2, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 1000; ++round) {
                // Only the pointer from the last round is kept for the comparison.
                seen[i] = text->getCharPtr();
            }
        });
    }
    for (auto &thread : threads) {
        // Both threads must have ended before seen is read, since nothing else orders their writes
        // with the checks.
        thread.join();
    }
    // Equal addresses mean that both threads ended up with one shared conversion.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_STREQ(seen[0], text->getUTF8Ptr());
}
