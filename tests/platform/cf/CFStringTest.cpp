/*
 * Checks how strings are decoded, stored, compared, searched, formatted and escaped, through the C
 * functions and through the Objective-C style classes that share the same objects. Most tests
 * build a string with one of the small helpers, which give a Held that releases it at the end of
 * its scope, and then compare its units or its UTF-8 with literals. Refused input shows as a null
 * string, so the helpers pass null on instead of failing. Two tests need more: one forks a child
 * that runs under another locale, and one reads a string from several threads.
 */
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"
#include "platform/objc/NSCharacterSet.h"
#include "platform/objc/NSMutableString.h"
#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <locale.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Owns one base-library reference for the length of a test.
class Held {
  public:
    // Takes over the caller's reference without retaining, so it fits the result of a Create
    // function. Null is accepted and stands for a refused string.
    explicit Held(CFStringRef string) : m_string(string) {}
    // A copy would release the same reference twice. The helpers can still return a Held by value,
    // because the result is built directly in the caller's variable.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() {
        if (m_string != nullptr) {
            CFRelease(m_string);
        }
    }
    CFStringRef get() const { return m_string; }
    bool isNull() const { return m_string == nullptr; }
    // Reads through the pointer, as utf8 does, so a test whose string may be null has to ask
    // isNull first.
    std::u16string units() const { return m_string->units(); }
    std::string utf8() const { return m_string->utf8(); }

  private:
    CFStringRef m_string;
};

Held utf8(const char *text) { return Held(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)); }

// Passes the length along, so the data may contain zero bytes, which UTF-16 text needs. With
// external set, the bytes are read as an external representation, in which a byte order mark
// counts.
Held bytes(const std::string &data, CFStringEncoding encoding, bool external) {
    return Held(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(data.data()),
                                        static_cast<CFIndex>(data.size()), encoding, external));
}

// Arguments go through C varargs, so nothing checks them against the format and each must have the
// type its conversion reads. A refused format gives a Held that is null.
Held format(const char *formatText, ...) {
    Held formatString = utf8(formatText);
    va_list arguments;
    va_start(arguments, formatText);
    CFStringRef result = CFStringCreateWithFormatAndArguments(nullptr, nullptr, formatString.get(), arguments);
    va_end(arguments);
    return Held(result);
}

} // namespace

TEST(CFString, CStringsDecodeInTheThreeEncodingsAndNoOther) {
    // The byte 8E is e acute in Mac Roman, while UTF-8 needs the two bytes C3 A9 for the same
    // unit.
    EXPECT_EQ(Held(CFStringCreateWithCString(nullptr, "caf\x8e", kCFStringEncodingMacRoman)).units(), u"caf\u00e9");
    EXPECT_EQ(utf8("caf\xc3\xa9").units(), u"caf\u00e9");
    EXPECT_TRUE(Held(CFStringCreateWithCString(nullptr, "abc", 0x0600)).isNull());
    // The byte FF occurs nowhere in UTF-8, so the whole string is refused and no replacement
    // character is put in.
    EXPECT_TRUE(utf8("\xff").isNull());
    EXPECT_TRUE(utf8("\xf4\x90\x80\x80").isNull()); // above U+10FFFF
    EXPECT_TRUE(utf8("\xe0\x80\xaf").isNull());     // overlong
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingMacRoman);
}

// Mac Roman text is converted a word of eight bytes at a time: every byte
// above ASCII, alone in a word, with others or in the bytes after the last
// word, must become what iconv makes of it.
TEST(CFString, MacRomanTextBecomesTheUTF8IconvMakes) {
    // The expected text comes from the C library's converter, so the test needs no table of its
    // own.
    const auto iconvUTF8 = [](std::string text) {
        const iconv_t converter = iconv_open("UTF-8", "MACINTOSH");
        EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
        // Mac Roman characters take at most three bytes in UTF-8, so three times the input is
        // always enough. The unused rest, outLeft, is cut off at the end.
        std::string out(text.size() * 3, '\0');
        char *in = text.data();
        char *next = out.data();
        size_t inLeft = text.size();
        size_t outLeft = out.size();
        EXPECT_NE(iconv(converter, &in, &inLeft, &next, &outLeft), static_cast<size_t>(-1));
        iconv_close(converter);
        out.resize(out.size() - outLeft);
        return out;
    };
    std::vector<std::string> texts;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        const char c = static_cast<char>(byte);
        // The byte is placed at offset, offset + 4 and offset + 5. With offset 3 that is 3, 7 and
        // 8, so the last two lie on both sides of the seam between the first two words; offsets up
        // to 16 shift this through two whole words.
        for (size_t offset = 0; offset < 17; ++offset) {
            texts.push_back(std::string(offset, 'a') + c + "xyz" + c + c + std::string(offset, 'z'));
        }
    }
    std::string everyByte;
    // Starts at 1 to leave out the zero byte. The 255 bytes make 31 words of eight and 7 bytes
    // after the last word.
    for (unsigned byte = 1; byte < 0x100; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    texts.push_back(everyByte);
    for (const std::string &text : texts) {
        const Held string = bytes(text, kCFStringEncodingMacRoman, false);
        ASSERT_FALSE(string.isNull());
        EXPECT_EQ(string.utf8(), iconvUTF8(text));
        // Each Mac Roman byte becomes one UTF-16 unit, so the length equals the byte count even
        // where the UTF-8 is longer.
        EXPECT_EQ(CFStringGetLength(string.get()), static_cast<CFIndex>(text.size()));
    }
}

// Text is checked in blocks of two sizes, and leading ASCII blocks are
// skipped: each case stands alone and at every offset of an ASCII text long
// enough to cross blocks of both sizes, once as it is and once after an e
// acute that stops the skipping, so that it meets the start, every seam
// between blocks and the end.
TEST(CFString, UTF8IsReadStrictly) {
    // Overlong forms spell a value that fits in fewer bytes: C1 BF would be 7F, which is plain
    // ASCII, and E0 9F BF would be 7FF, which fits in two. ED A0 80 would be D800, the first
    // surrogate, which UTF-8 may not contain.
    const std::vector<std::string> refused = {
        "\xc3",             // truncated
        "ab\xe4\xb8",       // truncated
        "\xf0\x9f\x98",     // truncated
        "\x80",             // a continuation byte alone
        "\xc3\xa9\x80",     // one continuation byte too many
        "\xc0\x80",         // overlong two-byte forms
        "\xc1\xbf",         //
        "\xe0\x9f\xbf",     // overlong three-byte form
        "\xf0\x80\x80\x80", // overlong four-byte forms
        "\xf0\x8f\xbf\xbf", //
        "\xed\xa0\x80",     // surrogates
        "\xed\xbf\xbf",     //
        "\xf4\x90\x80\x80", // beyond U+10FFFF
        "\xf5\x80\x80\x80", //
        "\xff",             //
        "\xc3\xa9\xc3(",    // a lead byte followed by ASCII
        "\xe4\xc3\xa9",     // a lead byte followed by another
    };
    // The first entries are the lowest and highest values of each length and the neighbours of the
    // surrogate gap. They sit right beside refused forms, so a bound that is off by one fails in
    // one list or the other.
    const struct {
        std::string text;
        std::u16string units;
    } accepted[] = {
        {"\xc2\x80", u"\u0080"},
        {"\xdf\xbf", u"\u07ff"},
        {"\xe0\xa0\x80", u"\u0800"},
        {"\xed\x9f\xbf", u"\ud7ff"},
        {"\xee\x80\x80", u"\ue000"},
        {"\xf0\x90\x80\x80", u"\U00010000"},
        {"\xf4\x8f\xbf\xbf", u"\U0010ffff"},
        {"long ASCII run then \xc3\xa9 and more ASCII", u"long ASCII run then \u00e9 and more ASCII"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", u"\u00e9t\u00e9 \u20ac \U0001f600"},
    };
    constexpr size_t kTextLength = 700;
    const struct {
        std::string text;
        std::u16string units;
    } leads[] = {{"", u""}, {"\xc3\xa9", u"\u00e9"}};
    for (const auto &lead : leads) {
        // The padding before and after adds up to kTextLength, so the case moves through the text
        // while the total padding stays the same. At the last offset nothing follows the case.
        for (size_t offset = 0; offset <= kTextLength; ++offset) {
            const std::string before = lead.text + std::string(offset, 'a');
            const std::string after(kTextLength - offset, 'b');
            for (const std::string &bad : refused) {
                // Once at the very end and once with ASCII after it: a truncated sequence must be
                // refused both when the text runs out and when a letter stands in place of the
                // missing byte.
                for (const std::string &text : {before + bad, before + bad + after}) {
                    EXPECT_TRUE(utf8(text.c_str()).isNull()) << "at " << offset << ": " << bad;
                }
            }
            for (const auto &c : accepted) {
                const Held string = utf8((before + c.text + after).c_str());
                ASSERT_FALSE(string.isNull()) << "at " << offset << ": " << c.text;
                // The expected units are put together from the same pieces. With the e acute in
                // front and U+1F600 as the whole case there would be 1 + 700 + 2 = 703, as that
                // character takes a surrogate pair.
                const std::u16string units =
                    lead.units + std::u16string(offset, u'a') + c.units + std::u16string(kTextLength - offset, u'b');
                EXPECT_EQ(CFStringGetLength(string.get()), static_cast<CFIndex>(units.size())) << c.text;
                EXPECT_EQ(string.units(), units) << "at " << offset << ": " << c.text;
            }
        }
    }
}

TEST(CFString, UTF16HonoursAndDropsAByteOrderMarkOnlyInExternalRepresentations) {
    // The lengths are given because the literals contain zero bytes, at which a plain C string
    // would end. FE FF marks big-endian text, so 00 61 is the letter a.
    EXPECT_EQ(bytes(std::string("\xfe\xff\x00\x61", 4), kCFStringEncodingUnicode, true).units(), u"a");
    EXPECT_EQ(bytes(std::string("\xff\xfe\x61\x00", 4), kCFStringEncodingUnicode, true).units(), u"a");
    // Without a mark the bytes are read as big-endian.
    EXPECT_EQ(bytes(std::string("\x00\x61", 2), kCFStringEncodingUnicode, true).units(), u"a");
    // Not an external representation: the mark is kept as the ordinary unit U+FEFF in front of the
    // letter.
    EXPECT_EQ(bytes(std::string("\xfe\xff\x00\x61", 4), kCFStringEncodingUnicode, false).units(), u"\ufeffa");
    // D800 opens a surrogate pair, but 0061 cannot close it.
    EXPECT_TRUE(bytes(std::string("\xd8\x00\x00\x61", 4), kCFStringEncodingUnicode, true).isNull());
    // A single byte is half a unit, so it is refused and not padded.
    EXPECT_TRUE(bytes(std::string("\x00", 1), kCFStringEncodingUnicode, true).isNull());
}

TEST(CFString, DirectCStringPointers) {
    Held ascii = utf8("plain");
    EXPECT_STREQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingMacRoman), "plain");
    // ASCII has the same bytes in both encodings, so one buffer serves both requests.
    EXPECT_EQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingMacRoman),
              CFStringGetCStringPtr(ascii.get(), kCFStringEncodingUTF8));
    Held accented = utf8("caf\xc3\xa9");
    // A direct pointer is given only where the stored bytes already are in the encoding asked for.
    // Null tells the caller to convert with CFStringGetCString.
    EXPECT_EQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingMacRoman), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingUTF8), "caf\xc3\xa9");
    const UniChar lone[] = {0xD800, 'a'};
    // Creating from units accepts a lone surrogate, unlike decoding from bytes. It has no UTF-8
    // form, so both ways of getting a C string must fail later.
    Held surrogate(CFStringCreateWithCharacters(nullptr, lone, 2));
    EXPECT_EQ(CFStringGetCStringPtr(surrogate.get(), kCFStringEncodingUTF8), nullptr);
    char buffer[8];
    // The eight bytes would be ample for two units, so the failure comes from the surrogate and
    // not from the size.
    EXPECT_FALSE(CFStringGetCString(surrogate.get(), buffer, sizeof buffer, kCFStringEncodingUTF8));
}

TEST(CFString, GetCStringConvertsWhenItFits) {
    Held accented = utf8("caf\xc3\xa9");
    char buffer[6];
    // Four characters of one byte each and the terminator fill the 5 bytes exactly.
    ASSERT_TRUE(CFStringGetCString(accented.get(), buffer, 5, kCFStringEncodingMacRoman));
    EXPECT_STREQ(buffer, "caf\x8e");
    // One byte too few leaves no room for the terminator. The buffer then holds an empty string
    // and not the first letters.
    EXPECT_FALSE(CFStringGetCString(accented.get(), buffer, 4, kCFStringEncodingMacRoman));
    EXPECT_STREQ(buffer, "");
    // The e acute takes two bytes here, so 5 and the terminator need all 6.
    ASSERT_TRUE(CFStringGetCString(accented.get(), buffer, 6, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "caf\xc3\xa9");
    Held han = utf8("\xe4\xb8\x80");
    EXPECT_FALSE(CFStringGetCString(han.get(), buffer, sizeof buffer, kCFStringEncodingMacRoman));
    EXPECT_FALSE(CFStringGetCString(han.get(), buffer, sizeof buffer, 0x0600));
    // Three bytes for each unit, 4 * 3 = 12. A surrogate pair takes four bytes for two units and
    // so stays below that. The terminator is not included.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUTF8), 12);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingMacRoman), 4);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUnicode), 8);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, 0x0600), kCFNotFound);
}

TEST(CFString, CompareExactlyOrBySimpleCaseFolding) {
    // The exact order goes by UTF-16 units. U+10000 begins with the unit D800, which is below
    // FFFD, so U+FFFD sorts after it although its code point is smaller. Comparing UTF-8 bytes
    // would give the opposite, as EF is less than F0.
    struct Case {
        const char *a;
        const char *b;
        CFComparisonResult exact;
        CFComparisonResult folded;
    } const cases[] = {
        {"a", "B", kCFCompareGreaterThan, kCFCompareLessThan},
        {"abc", "abc", kCFCompareEqualTo, kCFCompareEqualTo},
        {"ab", "abc", kCFCompareLessThan, kCFCompareLessThan},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", kCFCompareLessThan, kCFCompareEqualTo},  // Ete / eTE, accented
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", kCFCompareLessThan, kCFCompareEqualTo},    // Deseret long I
        {"\xc2\xb5", "\xce\xbc", kCFCompareLessThan, kCFCompareEqualTo},                    // micro sign, mu
        {"\xef\xbf\xbd", "\xf0\x90\x80\x80", kCFCompareGreaterThan, kCFCompareGreaterThan}, // units, not code points
        {"ab\xef\xbf\xbd", "ab\xf0\x9f\x98\x80", kCFCompareGreaterThan, kCFCompareGreaterThan},
        {"x\xc3\xa9", "x\xc3\xa8", kCFCompareGreaterThan, kCFCompareGreaterThan}, // differ inside a character
        {"\xc3\xa9", "\xe4\xb8\x80", kCFCompareLessThan, kCFCompareLessThan},
    };
    for (const auto &c : cases) {
        Held a = utf8(c.a);
        Held b = utf8(c.b);
        EXPECT_EQ(CFStringCompare(a.get(), b.get(), 0), c.exact) << c.a << " " << c.b;
        // Folding maps each character to one other, so the micro sign U+00B5 equals the Greek mu
        // U+03BC. It also turns the first case round: a is above B as a unit but comes before b.
        EXPECT_EQ(CFStringCompare(a.get(), b.get(), kCFCompareCaseInsensitive), c.folded) << c.a << " " << c.b;
    }
}

TEST(CFString, FindInsideARange) {
    Held text = utf8("abcABC");
    Held sought = utf8("bc");
    // Starts with values no match can have, so a result that was not written would fail the
    // checks.
    CFRange found{-1, -1};
    ASSERT_TRUE(CFStringFindWithOptions(text.get(), sought.get(), CFRangeMake(0, 6), 0, &found));
    EXPECT_EQ(found.location, 1);
    EXPECT_EQ(found.length, 2);
    // The range covers cABC, and BC begins at 4. The location counts from the start of the string
    // and not of the range.
    ASSERT_TRUE(
        CFStringFindWithOptions(text.get(), sought.get(), CFRangeMake(2, 4), kCFCompareCaseInsensitive, &found));
    EXPECT_EQ(found.location, 4);
    // The exact match at 1 lies before the range and must not be found.
    EXPECT_FALSE(CFStringFindWithOptions(text.get(), sought.get(), CFRangeMake(2, 4), 0, &found));
    // A range of one unit is shorter than the two units sought, so nothing can match inside it.
    EXPECT_FALSE(CFStringFindWithOptions(text.get(), sought.get(), CFRangeMake(1, 1), 0, &found));
    Held empty = utf8("");
    // An empty string is never found, not even at the start of the range.
    EXPECT_FALSE(CFStringFindWithOptions(text.get(), empty.get(), CFRangeMake(0, 6), 0, &found));
}

TEST(CFString, CopiesAndMutableStrings) {
    Held immutable = utf8("fixed");
    Held copy(CFStringCreateCopy(nullptr, immutable.get()));
    EXPECT_EQ(copy.get(), immutable.get()) << "an immutable string is its own copy";
    // The copy is the same object with one more reference, which the second Held gives back.
    EXPECT_EQ(CFGetRetainCount(immutable.get()), 2);

    CFMutableStringRef growing = CFStringCreateMutableCopy(nullptr, 0, immutable.get());
    // A mutable string has to be copied for real: the snapshot must still read fixed after the
    // append below.
    Held snapshot(CFStringCreateCopy(nullptr, growing));
    // The source is the string that grows, so its text must stay readable while the storage is
    // enlarged.
    CFStringAppend(growing, growing);
    EXPECT_EQ(growing->units(), u"fixedfixed");
    EXPECT_STREQ(CFStringGetCStringPtr(growing, kCFStringEncodingUTF8), "fixedfixed");
    EXPECT_EQ(snapshot.units(), u"fixed");
    EXPECT_EQ(CFStringGetLength(growing), 10);
    EXPECT_EQ(CFStringGetCharacterAtIndex(growing, 5), 'f');
    // In fixedfixed the units 3 to 6 are e, d, f and i, across the seam of the two halves.
    Held part(CFStringCreateWithSubstring(nullptr, growing, CFRangeMake(3, 4)));
    EXPECT_EQ(part.units(), u"edfi");
    UniChar units[3] = {};
    CFStringGetCharacters(growing, CFRangeMake(1, 3), units);
    EXPECT_EQ(std::u16string(units, units + 3), u"ixe");
    EXPECT_TRUE(CFEqual(part.get(), utf8("edfi").get()));
    // Mutable and immutable strings share one type ID, so the ID cannot tell them apart.
    EXPECT_EQ(CFGetTypeID(part.get()), CFGetTypeID(growing));
    CFRelease(growing);
}

TEST(CFStringDeathTest, MisuseStopsTheProcess) {
    Held text = utf8("abc");
    EXPECT_DEATH(CFStringGetLength(nullptr), "CFStringGetLength called with NULL");
    // The last valid index of abc is 2, so 3 is the first one out of range.
    EXPECT_DEATH(CFStringGetCharacterAtIndex(text.get(), 3), "CFStringGetCharacterAtIndex called with a range");
    // Three units go into a string limited to two. The block runs in the child process that
    // EXPECT_DEATH starts, so nothing it creates is left in this one.
    EXPECT_DEATH(
        {
            CFMutableStringRef limited = CFStringCreateMutable(nullptr, 2);
            CFStringAppend(limited, text.get());
        },
        "past its maximum length");
}

TEST(CFString, FormatFollowsPrintfAndAddsObjects) {
    NSNumber *number = NSNumber::numberWithInt(42);
    Held name = utf8("caf\xc3\xa9");
    EXPECT_EQ(format("%d|%5.2f|%-4s|%x|%c|%%", -7, 2.5, "ab", 255u, 'z').utf8(), "-7| 2.50|ab  |ff|z|%");
    // Here q stands for 64 bits, like ll. The extreme values would show a narrowing to 32 bits.
    EXPECT_EQ(format("%qd %qu %lld", INT64_MIN, UINT64_MAX, 1LL << 40).utf8(),
              "-9223372036854775808 18446744073709551615 1099511627776");
    // 300 does not fit in a signed char, and 300 - 256 leaves 44.
    EXPECT_EQ(format("%ld %hhd %zu", -5L, 300, size_t{7}).utf8(), "-5 44 7");
    // Each star takes an int before the value: width 4 for the 3, then precision 1 for 0.25. That
    // number lies exactly between 0.2 and 0.3 and is rounded to the even digit.
    EXPECT_EQ(format("%*d|%.*f", 4, 3, 1, 0.25).utf8(), "   3|0.2");
    // The object conversion takes the string's text or the object's description, and a null
    // pointer prints as (null).
    EXPECT_EQ(format("<%@> <%@> <%@>", name.get(), static_cast<CFTypeRef>(number), nullptr).utf8(),
              "<caf\xc3\xa9> <42> <(null)>");
    EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)).utf8(), "(null)");
    // A C string argument is read as UTF-8, just like the format itself.
    EXPECT_EQ(format("%s and \xc3\xa9", "\xc3\xa9").utf8(), "\xc3\xa9 and \xc3\xa9");
    number->release();
}

TEST(CFString, FormatRefusesWhatItCannotFollow) {
    int written = 0;
    // Storing through a pointer is refused. The check of written at the end shows that nothing was
    // stored before the refusal.
    EXPECT_TRUE(format("%n", &written).isNull());
    EXPECT_TRUE(format("%1$d", 1).isNull());
    EXPECT_TRUE(format("%k", 1).isNull());
    EXPECT_TRUE(format("trailing %").isNull());
    // The format is fine here, but its argument is not valid UTF-8, which makes the whole result
    // null.
    EXPECT_TRUE(format("%s", "\xff").isNull());
    EXPECT_TRUE(format("%5@", nullptr).isNull());
    // More '*' than one for the width and one for the precision.
    EXPECT_TRUE(format("%**d", 1, 2, 3).isNull());
    EXPECT_TRUE(format("%.**d", 1, 2, 3).isNull());
    EXPECT_TRUE(format("%***.***d", 1, 2, 3, 4, 5, 6, 7).isNull());
    EXPECT_EQ(written, 0);
}

namespace {

// Travels from the child to the test as its exit status, so the values must be distinct and fit in
// a byte.
enum LocaleOutcome {
    kCLocaleKept = 0,
    kLocaleNotInForce = 1,
    kFormattedInLocale = 2,
    kReadInLocale = 3,
    kNoLocale = 77
};

// Runs in a child process: the C library keeps the data of a locale loaded
// from LOCPATH for the life of the process.
LocaleOutcome formatUnderGermanLocale(const std::string &folder) {
    // Must come before newlocale, which looks in this folder for the locale.
    setenv("LOCPATH", folder.c_str(), 1);
    // Takes only the number conventions from the German locale, which is enough to turn the
    // decimal point into a comma.
    const locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (german == static_cast<locale_t>(nullptr)) {
        return kNoLocale;
    }
    uselocale(german);
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 2.5);
    // A control: if the C library itself does not print a comma, the locale is not in force and
    // the two checks below would pass without proving anything.
    if (std::string(check) != "2,5") {
        return kLocaleNotInForce;
    }
    if (format("%.2f", 2.5).utf8() != "2.50") {
        return kFormattedInLocale;
    }
    if (CFStringGetDoubleValue(utf8("2.75").get()) != 2.75) {
        return kReadInLocale;
    }
    return kCLocaleKept;
}

} // namespace

TEST(CFString, NumbersAreWrittenAndReadInTheCLocaleWhateverTheProcessLocale) {
    const tessik::testing::TemporaryFolder temporary;
    const std::filesystem::path &folder = temporary.path();
    // Compiles the locale into the temporary folder, so the test does not depend on which locales
    // are installed.
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Stays at this value if localedef fails, which leads to the skip below.
    int outcome = kNoLocale;
    if (std::system(command.c_str()) == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Leaves without unwinding the stack or running exit handlers, so the temporary
            // folder's destructor and the test framework's own ending run in the parent alone.
            std::_Exit(formatUnderGermanLocale(folder.string()));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so this has to hold before the status is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    }
    if (outcome == kNoLocale) {
        GTEST_SKIP() << "no German locale could be made with localedef";
    }
    EXPECT_NE(outcome, kLocaleNotInForce) << "the German locale did not take effect";
    EXPECT_NE(outcome, kFormattedInLocale) << "%.2f was not formatted in the C locale";
    EXPECT_NE(outcome, kReadInLocale) << "2.75 was not read in the C locale";
    // Also catches an exit status that is none of the named outcomes.
    EXPECT_EQ(outcome, kCLocaleKept);
}

TEST(CFString, IntAndDoubleValuesReadTheLeadingNumber) {
    // Reading skips leading blanks and stops at the first character that cannot continue the
    // number, so +3.5e2 is 3 as an integer and 350 as a double. Text without a leading number
    // gives 0, an exponent without digits is ignored, and integers out of range are clamped to the
    // nearest limit.
    struct Case {
        const char *text;
        SInt32 integer;
        double real;
    } const cases[] = {
        {"42", 42, 42.0},
        {"  -17xyz", -17, -17.0},
        {"+3.5e2 rest", 3, 350.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"1e", 1, 1.0},
        {".5", 0, 0.5},
        {"99999999999", INT32_MAX, 99999999999.0},
        {"-99999999999", INT32_MIN, -99999999999.0},
        {"0x10", 0, 0.0},
        {"inf", 0, 0.0},
    };
    for (const auto &c : cases) {
        Held text = utf8(c.text);
        EXPECT_EQ(CFStringGetIntValue(text.get()), c.integer) << c.text;
        // Exact comparison works because each of the expected values can be represented exactly as
        // a double.
        EXPECT_EQ(CFStringGetDoubleValue(text.get()), c.real) << c.text;
    }
}

TEST(CFURL, AddingPercentEscapes) {
    // By default the reserved characters, the number sign and the percent sign stay as they are,
    // so existing escapes are not escaped again. The escapes spell the bytes of the chosen
    // encoding: e acute is %C3%A9 in UTF-8 and %8E in Mac Roman.
    struct Case {
        const char *text;
        // Characters to leave alone although they would be escaped by default, such as the blank
        // in the case of a b&c.
        const char *leave;
        // Characters to escape although they would be left alone by default, such as the ampersand
        // in that case.
        const char *also;
        CFStringEncoding encoding;
        const char *expected;
    } const cases[] = {
        {"a b", nullptr, nullptr, kCFStringEncodingUTF8, "a%20b"},
        {"a&b=c/d?e:f;g@h+$,#%", nullptr, nullptr, kCFStringEncodingUTF8, "a&b=c/d?e:f;g@h+$,#%"},
        {"-_.!~*'()AZaz09", nullptr, nullptr, kCFStringEncodingUTF8, "-_.!~*'()AZaz09"},
        {"<\"{}|\\^[]`>\t", nullptr, nullptr, kCFStringEncodingUTF8, "%3C%22%7B%7D%7C%5C%5E%5B%5D%60%3E%09"},
        {"caf\xc3\xa9", nullptr, nullptr, kCFStringEncodingUTF8, "caf%C3%A9"},
        {"caf\xc3\xa9", nullptr, nullptr, kCFStringEncodingMacRoman, "caf%8E"},
        {"a b&c", " ", "&", kCFStringEncodingUTF8, "a b%26c"},
        {"\xf0\x9f\x8e\xac", nullptr, nullptr, kCFStringEncodingUTF8, "%F0%9F%8E%AC"},
    };
    for (const auto &c : cases) {
        Held text = utf8(c.text);
        Held leave(c.leave != nullptr ? CFStringCreateWithCString(nullptr, c.leave, kCFStringEncodingUTF8) : nullptr);
        Held also(c.also != nullptr ? CFStringCreateWithCString(nullptr, c.also, kCFStringEncodingUTF8) : nullptr);
        Held escaped(CFURLCreateStringByAddingPercentEscapes(nullptr, text.get(), leave.get(), also.get(), c.encoding));
        ASSERT_FALSE(escaped.isNull()) << c.text;
        EXPECT_EQ(escaped.utf8(), c.expected) << c.text;
    }
    // This character does not exist in Mac Roman, so it has no byte to escape and the result is
    // null.
    Held han = utf8("\xe4\xb8\x80");
    EXPECT_TRUE(
        Held(CFURLCreateStringByAddingPercentEscapes(nullptr, han.get(), nullptr, nullptr, kCFStringEncodingMacRoman))
            .isNull());
}

TEST(CFURL, ReplacingPercentEscapes) {
    // Lives outside the table, because the cases hold bare pointers that are used until the end of
    // the loop.
    Held none = utf8("");
    Held keepSlash = utf8("/");
    struct Case {
        const char *text;
        // Null and an empty string differ: null replaces nothing, while an empty string keeps no
        // escape and replaces them all. A slash listed here leaves %2F as it is.
        CFStringRef keep;
        // Null is expected for an escape without two hex digits and for escapes whose bytes are
        // not valid UTF-8: %C3 alone is a lead byte without its continuation.
        const char *expected; // null: no result
    } const cases[] = {
        {"a%20b%2F%c3%A9", none.get(), "a b/\xc3\xa9"},
        {"a%20b%2F", keepSlash.get(), "a b%2F"},
        {"a%20b", nullptr, "a%20b"},
        {"100%", none.get(), nullptr},
        {"%zz", none.get(), nullptr},
        {"%C3", none.get(), nullptr},
        {"%FF", none.get(), nullptr},
    };
    for (const auto &c : cases) {
        Held text = utf8(c.text);
        Held replaced(CFURLCreateStringByReplacingPercentEscapes(nullptr, text.get(), c.keep));
        if (c.expected == nullptr) {
            EXPECT_TRUE(replaced.isNull()) << c.text;
        } else {
            ASSERT_FALSE(replaced.isNull()) << c.text;
            EXPECT_EQ(replaced.utf8(), c.expected) << c.text;
        }
    }
}

TEST(NSString, IsTheSameObjectAsCFString) {
    NSString *string = NSString::stringWithCString("bridged");
    // Converts without a cast or a copy, so both pointers name one object.
    CFStringRef asPlatform = string;
    EXPECT_EQ(CFStringGetLength(asPlatform), 7);
    EXPECT_EQ(CFGetTypeID(asPlatform), CFGetTypeID(utf8("x").get()));
    EXPECT_EQ(string->description(), "bridged");
    // A retain through the C function must show in the count the class reports. The two references
    // are then given back one through each interface.
    CFRetain(asPlatform);
    EXPECT_EQ(string->retainCount(), 2);
    string->release();
    CFRelease(asPlatform);
}

TEST(NSString, StringWithCStringReadsUTF8ElseMacRoman) {
    NSString *utf8Text = NSString::stringWithCString("caf\xc3\xa9");
    // 8E alone is a continuation byte with nothing before it, so the text fails as UTF-8 and is
    // read as Mac Roman.
    NSString *macRomanText = NSString::stringWithCString("caf\x8e");
    EXPECT_EQ(utf8Text->units(), u"caf\u00e9");
    EXPECT_EQ(macRomanText->units(), u"caf\u00e9");
    utf8Text->release();
    macRomanText->release();
}

TEST(NSMutableString, CharacterSetSearchAndInsertion) {
    NSString *text = NSString::stringWithCString("a b;c");
    NSString *members = NSString::stringWithCString("; ");
    NSCharacterSet *set = NSCharacterSet::characterSetWithCharactersInString(members);
    NSMutableString *copy = text->mutableCopy();
    // The blank at 1 is found first: the order of the text decides, and not the order of the
    // members, where the semicolon comes first.
    NSRange found = copy->rangeOfCharacterFromSet(set, NSLiteralSearch, NSMakeRange(0, copy->length()));
    EXPECT_EQ(found.location, 1u);
    EXPECT_EQ(found.length, 1u);
    // The range covers b;c, and the result 3 again counts from the start of the string.
    found = copy->rangeOfCharacterFromSet(set, NSLiteralSearch, NSMakeRange(2, 3));
    EXPECT_EQ(found.location, 3u);
    found = copy->rangeOfCharacterFromSet(set, NSLiteralSearch, NSMakeRange(4, 1));
    EXPECT_EQ(found.location, NSNotFound);
    // Index 5 is the end of the text, where inserting is still allowed. Inserting at the front
    // first would move the end to 7.
    copy->insertString(members, 5);
    copy->insertString(members, 0);
    EXPECT_EQ(copy->units(), u"; a b;c; ");
    EXPECT_EQ(copy->characterAtIndex(2), u'a');
    EXPECT_EQ(text->units(), u"a b;c");
    copy->release();
    set->release();
    members->release();
    text->release();
}

// A string read from UTF-8 makes its UTF-16 units when first asked: threads
// that ask at once must all see the same, whole units.
TEST(CFStringConcurrency, UnitsMadeOnDemandAreSharedByAllThreads) {
    for (int round = 0; round < 20; ++round) {
        // A new string in every round, so its units have to be made anew and the threads get
        // another chance to collide.
        const Held string = utf8("caf\xc3\xa9 cr\xc3\xa8me \xf0\x9f\x98\x80");
        std::vector<std::thread> readers;
        // Sized before the threads start, so each one writes to an element of its own and the
        // vector never moves.
        std::vector<UniChar> seen(8);
        for (size_t reader = 0; reader < seen.size(); ++reader) {
            // The index is captured by value because the loop changes it while the threads run.
            // Unit 3 is the first one beyond ASCII, where a byte taken for a unit would give C3
            // and not E9.
            readers.emplace_back([&, reader] { seen[reader] = CFStringGetCharacterAtIndex(string.get(), 3); });
        }
        for (auto &thread : readers) {
            thread.join();
        }
        for (const UniChar unit : seen) {
            EXPECT_EQ(unit, u'\u00e9');
        }
        EXPECT_EQ(string.units(), u"caf\u00e9 cr\u00e8me \U0001f600");
    }
}
