/*
 * Checks what a bundle reports from its Info.plist: the identifier, the type and creator codes and
 * the path of its executable. Each test builds a small folder on disk, creates the bundle from a
 * file URL and compares the answers. Missing or unusable entries must give empty answers without
 * making the bundle itself fail, while a location that is no folder gives no bundle at all.
 */
#include "platform/cf/CFBundle.h"

#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class CFBundle : public testing::Test {
  protected:
    // A bundle folder with the given Info.plist text (none when null).
    std::string makeBundle(const char *infoPlist) const {
        const std::string bundle = m_folder / "Some.app";
        std::filesystem::create_directories(bundle + "/Contents");
        // Without a text the Contents folder still exists, so the bundle merely lacks its
        // information.
        if (infoPlist != nullptr) {
            std::ofstream(bundle + "/Contents/Info.plist") << infoPlist;
        }
        return bundle;
    }
    // The caller owns the returned URL and has to release it.
    static CFURLRef folderURL(const std::string &path, bool isDirectory = true) {
        return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                       CFIndex(path.size()), isDirectory);
    }
    static CFBundleRef bundleAt(const std::string &path) {
        CFURLRef url = folderURL(path);
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        return bundle;
    }
    static std::string text(CFStringRef string) {
        // A std::string must not be built from a null pointer; the placeholder lets a comparison
        // fail with a readable message.
        return string == nullptr ? "(null)" : CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    }
    static std::string pathOf(CFURLRef url) {
        CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        const std::string result = text(path);
        CFRelease(path);
        return result;
    }

    tessik::testing::TemporaryFolder m_folder;
};

TEST_F(CFBundle, ReadsTheStringsOfInfoPlist) {
    // The identifier holds a character reference and an entity, which become é and &. The
    // signature inside the nested dictionary must not be taken for the bundle's own, whose value
    // joins a CDATA section with plain text to "TkPr".
    const std::string path = makeBundle(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.example.caf&#233;&amp;co</string>
    <key>CFBundleInfoDictionaryVersion</key>
    <dict><key>CFBundleSignature</key><string>nope</string></dict>
    <key>CFBundleSignature</key>
    <string><![CDATA[Tk]]>Pr</string>
    <key>CFBundlePackageType</key>
    <string>APPL</string>
    <key>CFBundleExecutable</key>
    <string>Some Program</string>
</dict>
</plist>
)");
    CFBundleRef bundle = bundleAt(path);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(text(CFBundleGetIdentifier(bundle)), "org.example.caf\xc3\xa9&co");
    UInt32 type = 0;
    UInt32 creator = 0;
    // Each code packs four characters into 32 bits with the first one highest: "APPL" is 41 50 50
    // 4c.
    CFBundleGetPackageInfo(bundle, &type, &creator);
    EXPECT_EQ(type, 0x4150504cu);    // 'APPL'
    EXPECT_EQ(creator, 0x546b5072u); // 'TkPr'
    // Either output may be null when the caller doesn't want it.
    CFBundleGetPackageInfo(bundle, nullptr, nullptr);
    CFURLRef executable = CFBundleCopyExecutableURL(bundle);
    ASSERT_NE(executable, nullptr);
    // No such program was written to disk, so the URL is formed from the name alone.
    EXPECT_EQ(pathOf(executable), path + "/Contents/Tervo/Some Program");
    CFRelease(executable);
    CFRelease(bundle);
}

TEST_F(CFBundle, MissingOrMalformedInformationLeavesAnswersEmpty) {
    // In turn: no file, XML that breaks off, an array where the dictionary belongs, and entries of
    // the wrong type beside a signature of seven characters instead of four.
    const char *const plists[] = {
        nullptr,
        "<plist><dict><key>CFBundleIdentifier</key>",
        "<plist><array><string>x</string></array></plist>",
        "<plist><dict><key>CFBundleIdentifier</key><integer>3</integer><key>CFBundleSignature</key>"
        "<string>TOOLONG</string><key>CFBundleExecutable</key><true/></dict></plist>",
    };
    for (const char *plist : plists) {
        const std::string path = makeBundle(plist);
        CFBundleRef bundle = bundleAt(path);
        ASSERT_NE(bundle, nullptr) << (plist ? plist : "(none)");
        EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
        UInt32 type = 0;
        UInt32 creator = 0;
        CFBundleGetPackageInfo(bundle, &type, &creator);
        EXPECT_EQ(type, 0x3f3f3f3fu);
        EXPECT_EQ(creator, 0x3f3f3f3fu);
        EXPECT_EQ(CFBundleCopyExecutableURL(bundle), nullptr);
        CFRelease(bundle);
        // Each round uses the same path, so an Info.plist left behind would be found by a later
        // case that writes none.
        std::filesystem::remove_all(path);
    }
}

TEST_F(CFBundle, OnlyAFolderIsABundle) {
    std::ofstream(m_folder / "file") << "x";
    // A regular file, a path that doesn't exist and a web address all give null, so there is no
    // bundle to release.
    EXPECT_EQ(bundleAt(m_folder / "file"), nullptr);
    EXPECT_EQ(bundleAt(m_folder / "missing.app"), nullptr);
    CFStringRef text = CFStringCreateWithCString(nullptr, "http://example.invalid/Some.app/", kCFStringEncodingUTF8);
    CFURLRef web = CFURLCreateWithString(nullptr, text, nullptr);
    EXPECT_EQ(CFBundleCreate(nullptr, web), nullptr);
    CFRelease(web);
    CFRelease(text);
}

} // namespace
