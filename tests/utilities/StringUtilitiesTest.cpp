#include "tessik/utilities/StringUtilities.h"

#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CStringRef;
namespace StringUtilities = tessik::StringUtilities;

namespace {

std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

CStringRef utf8(const std::string &text) { return new tessik::CString(text.c_str(), kCFStringEncodingUTF8); }

// The path of the main-bundle peer that CMake builds beside the test programs.
std::string mainBundlePeer() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "mainbundle/TessikStringsPeer.app/Contents/Tervo/TessikStringsPeer").string();
}

std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    char line[256];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        output += line;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return output;
}

class LocalizedStringTest : public tessik::testing::TemporaryFolderTest {};

} // namespace

TEST(StringUtilities, Str255CountsUTF8Bytes) {
    unsigned char buffer[256];
    std::memset(buffer, 0xAA, sizeof buffer);
    StringUtilities::makeStr255(utf8("caf\xC3\xA9"), buffer, true);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer + 1), 5), "caf\xC3\xA9");
    EXPECT_EQ(buffer[6], 0);
    EXPECT_EQ(buffer[7], 0xAA);

    const std::string longest(255, 'x');
    StringUtilities::makeStr255(utf8(longest), buffer, false);
    EXPECT_EQ(buffer[0], 255);
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(thrown([&] { StringUtilities::makeStr255(utf8(longest), buffer, true); }),
              "0x01000000 String to long to make str255: " + longest);
    EXPECT_EQ(buffer[0], 0xAA);
    // 128 two-byte characters: 256 bytes, although only 128 characters.
    std::string wide;
    for (int i = 0; i < 128; ++i) {
        wide += "\xC3\xA9";
    }
    EXPECT_NE(thrown([&] { StringUtilities::makeStr255(utf8(wide), buffer, false); }), "no exception");
}

TEST(StringUtilities, PercentEscapes) {
    EXPECT_EQ(text(StringUtilities::escapeString(utf8("a b\xC3\xA9"), 0)), "a%20b%C3%A9");
    EXPECT_EQ(text(StringUtilities::unEscapeString(CSTR("a%20b%C3%A9%2F"))), "a b\xC3\xA9/");
    EXPECT_EQ(thrown([] { StringUtilities::unEscapeString(CSTR("100%")); }), "0x02000000 Error: m_str is null!");
}

TEST_F(LocalizedStringTest, FromABundleByReferenceAndIdentifier) {
    const std::string bundle = m_folder + "/Strings.bundle";
    std::filesystem::create_directories(bundle + "/Contents/Resources/en.lproj");
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.tessik.test.strings-utilities</string></dict></plist>";
    std::ofstream(bundle + "/Contents/Resources/en.lproj/Localizable.strings") << "\"Open\" = \"Open\\u2026\";\n";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundle.data()),
                                                           CFIndex(bundle.size()), true);
    CFBundleRef made = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_NE(made, nullptr);

    EXPECT_EQ(text(StringUtilities::localizedString(made, CSTR("Open"))), "Open\xE2\x80\xA6");
    EXPECT_EQ(text(StringUtilities::localizedString(made, CSTR("Close"))), "Close");
    EXPECT_EQ(text(StringUtilities::localizedString(CSTR("org.tessik.test.strings-utilities"), CSTR("Open"))),
              "Open\xE2\x80\xA6");
    EXPECT_EQ(text(StringUtilities::localizedString(CSTR("org.tessik.test.nobody"), CSTR("Open"))), "(null)");
    EXPECT_EQ(text(StringUtilities::localizedString(static_cast<CFBundleRef>(nullptr), CSTR("Open"))), "(null)");
    CFRelease(made);
    // A released bundle is no longer found by its identifier.
    EXPECT_EQ(text(StringUtilities::localizedString(CSTR("org.tessik.test.strings-utilities"), CSTR("Open"))),
              "(null)");
}

TEST(StringUtilities, TheMainBundle) {
    // The test program stands in no bundle: its folder is its main bundle.
    EXPECT_EQ(text(StringUtilities::localizedString(CSTR("Hello"))), "Hello");
    // The peer runs inside its bundle, in two languages.
    const std::string peer = mainBundlePeer();
    EXPECT_EQ(run("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C " + peer + " Hello Missing"),
              "org.tessik.test.mainbundle\nfound by identifier\nHello, world\nMissing\n");
    EXPECT_EQ(run("env LANGUAGE=fr:de_AT LANG=C " + peer + " Hello"),
              "org.tessik.test.mainbundle\nfound by identifier\nHallo, Welt\n");
}
