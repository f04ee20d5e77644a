/*
 * Checks how a bundle looks up localized strings: the syntax and encodings of .strings tables, and
 * the order in which languages are searched. A test writes its tables first, then creates the
 * bundle, then looks up keys. The locale variables decide the language, so the fixture clears them
 * before each test and puts them back afterwards. A key that isn't found comes back as itself
 * unless a default is given.
 */
#include "platform/cf/CFBundle.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::string utf16(const std::u16string &text, bool bigEndian) {
    // The byte order mark comes first, then each unit in the same order: U+00E9 becomes 00 E9 in
    // big-endian and E9 00 in little-endian form.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A bundle in the temporary folder with .strings tables, under a locale
// environment that the test sets and the fixture restores.
class CFBundleLocalization : public tessik::testing::TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        for (const char *name : kLocaleVariables) {
            const char *value = std::getenv(name);
            // Keeps "not set" apart from "set to nothing", so that TearDown can restore either.
            // Clearing the variable keeps the language of the machine out of the tests.
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto &[name, value] : m_saved) {
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
        if (m_bundle != nullptr) {
            CFRelease(m_bundle);
        }
        TemporaryFolderTest::TearDown();
    }

    // Writing the same language and name again replaces the table. Binary mode keeps the bytes,
    // including marks and broken sequences, as they are given.
    void table(const std::string &language, const std::string &bytes, const char *name = "Localizable") {
        const std::string folder = m_folder + "/Test.bundle/Contents/Resources/" + language + ".lproj";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name + ".strings", std::ios::binary) << bytes;
    }

    // The fixture keeps the only reference and releases it in TearDown. A test that calls this
    // more than once must release m_bundle first, or the earlier bundle leaks.
    CFBundleRef bundle(const char *developmentRegion = nullptr) {
        const std::string path = m_folder + "/Test.bundle";
        std::filesystem::create_directories(path + "/Contents");
        std::string info = "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>org.tessik.test.l10n"
                           "</string>";
        if (developmentRegion != nullptr) {
            info += std::string("<key>CFBundleDevelopmentRegion</key><string>") + developmentRegion + "</string>";
        }
        std::ofstream(path + "/Contents/Info.plist") << info << "</dict></plist>";
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                               CFIndex(path.size()), true);
        m_bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        return m_bundle;
    }

    std::string lookup(const char *key, const char *table = nullptr, const char *value = nullptr) {
        CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        CFStringRef tableString = table ? CFStringCreateWithCString(nullptr, table, kCFStringEncodingUTF8) : nullptr;
        CFStringRef valueString = value ? CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8) : nullptr;
        CFStringRef found = CFBundleCopyLocalizedString(m_bundle, keyString, valueString, tableString);
        // The text is copied here because the characters belong to found, which is released just
        // below.
        std::string text = CFStringGetCStringPtr(found, kCFStringEncodingUTF8);
        for (CFStringRef string : {keyString, tableString, valueString, found}) {
            if (string != nullptr) {
                CFRelease(string);
            }
        }
        return text;
    }

    static constexpr const char *kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char *, std::optional<std::string>>> m_saved;
    CFBundleRef m_bundle = nullptr;
};

} // namespace

TEST_F(CFBundleLocalization, TheTableSyntax) {
    // Begins with a UTF-8 byte order mark. The pair inside the comment must not become an entry,
    // so looking up "x" gives "x" and not "y". Keys and values may also stand without quotes, and
    // entries need no line break between them.
    table("en", "\xEF\xBB\xBF/* a comment \"x\" = \"y\"; */\n"
                "// a line comment\n"
                "\"plain\" = \"Plain\";\n"
                "\"escapes\"=\"tab\\tquote\\\" back\\\\ \\U00e9 \\ud83c\\udfac\";"
                "bare_word = \"Bare\";\n"
                "\"repeated\" = \"first\"; \"repeated\" = \"second\";\n"
                "\"caf\xC3\xA9\" = unquoted.value;");
    bundle();
    EXPECT_EQ(lookup("plain"), "Plain");
    EXPECT_EQ(lookup("escapes"), "tab\tquote\" back\\ \xC3\xA9 \xF0\x9F\x8E\xAC");
    EXPECT_EQ(lookup("bare_word"), "Bare");
    // Of two entries with the same key the later one wins.
    EXPECT_EQ(lookup("repeated"), "second");
    EXPECT_EQ(lookup("caf\xC3\xA9"), "unquoted.value");
    EXPECT_EQ(lookup("x"), "x");
    EXPECT_EQ(lookup("missing", nullptr, "Default"), "Default");
    // An empty default counts as none, so the key itself comes back.
    EXPECT_EQ(lookup("missing", nullptr, ""), "missing");
}

TEST_F(CFBundleLocalization, BothUTF16ByteOrders) {
    table("en", utf16(u"\"little\" = \"\u00e9t\u00e9\";", false));
    table("en", utf16(u"\"big\" = \"\u00e9t\u00e9\";", true), "Other");
    bundle();
    EXPECT_EQ(lookup("little"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(lookup("big", "Other"), "\xC3\xA9t\xC3\xA9");
    // This key exists only in the table "Other"; without a table name "Localizable" is searched.
    EXPECT_EQ(lookup("big"), "big");
}

TEST_F(CFBundleLocalization, AMalformedTableCountsAsEmpty) {
    // All but the last text begin with a good entry for "a". Getting "a" back and not "A" shows
    // that one error discards the whole table, including what was read before it.
    const char *malformed[] = {
        "\"a\" = \"A\"; \"b\" = \"B\"",        // no ';'
        "\"a\" = \"A\"; \"b\" \"B\";",         // no '='
        "\"a\" = \"A\"; /* open",              // a comment that never ends
        "\"a\" = \"A\"; \"b\" = \"\\q\";",     // an unknown escape
        "\"a\" = \"A\"; \"b\" = \"\\u12\";",   // a short unit escape
        "\"a\" = \"A\"; \"b\" = \"open;",      // an open string
        "\"a\" = \"A\"; \"b\" = \"\\ud83c\";", // half a surrogate pair
        "\"a\" = \"\xC3\";",                   // not UTF-8
    };
    for (const char *bytes : malformed) {
        table("en", bytes);
        bundle();
        EXPECT_EQ(lookup("a"), "a") << bytes;
        CFRelease(m_bundle);
        // Without this, TearDown would release the last bundle of the loop a second time if the
        // test ended before a new one was made.
        m_bundle = nullptr;
    }
    table("en", "\xFF\xFE\x22"); // an odd number of UTF-16 bytes
    bundle();
    EXPECT_EQ(lookup("a"), "a");
}

TEST_F(CFBundleLocalization, LanguagesInOrder) {
    table("en", "\"k\" = \"English\"; \"only-en\" = \"en\";");
    table("de", "\"k\" = \"Deutsch\";");
    table("de_AT", "\"k\" = \"\xC3\x96sterreichisch\";");
    // The literal is split because a hex escape takes every hex digit that follows, and the "a" of
    // "ais" is one.
    table("fr", "\"k\" = \"Fran\xC3\xA7"
                "ais\";");
    // French is the development region, so it answers whenever the environment names no language
    // that has a table.
    bundle("fr");
    struct Case {
        const char *variable;
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"LANGUAGE", "de_AT:fr", "\xC3\x96sterreichisch"},
        {"LANGUAGE", "de_CH", "Deutsch"},     // then without the region
        {"LANGUAGE", "it:de", "Deutsch"},     // a language without a table is passed over
        {"LC_ALL", "de_DE.UTF-8", "Deutsch"}, // codeset dropped
        {"LC_MESSAGES", "de_AT@euro", "\xC3\x96sterreichisch"},
        {"LANG", "C",
         "Fran\xC3\xA7"
         "ais"}, // no language: the development region
        {"LANG", "../en",
         "Fran\xC3\xA7"
         "ais"}, // no folder outside the bundle's own
        {"LANG", "ja_JP",
         "Fran\xC3\xA7"
         "ais"},
    };
    for (const Case &c : cases) {
        // Clearing all four makes sure that only the variable of this case has a say. The one
        // bundle serves all cases, so the environment has to be consulted again at each lookup.
        for (const char *name : kLocaleVariables) {
            unsetenv(name);
        }
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(lookup("k"), c.expected) << c.variable << "=" << c.value;
    }
    // A key the first table lacks comes from the next, and "en" comes last.
    EXPECT_EQ(lookup("only-en"), "en");
}
