/*
 * Tries a bundle folder with different Info.plist contents and checks that initWithPath() gives a
 * bundle only when the property list parses and its root is a dictionary. An empty dictionary is
 * enough; otherwise the result is null.
 */
#include "platform/objc/NSBundle.h"

#include "platform/objc/NSString.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using NSBundleTest = tessik::testing::TemporaryFolderTest;

TEST_F(NSBundleTest, AFolderIsABundleWhenItsInfoPlistIsADictionary) {
    const struct {
        const char *infoPlist; // none when null
        bool isBundle;
    } cases[] = {
        {"<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Code</string></dict></plist>", true},
        {"<plist><dict/></plist>", true},
        {"<plist><array/></plist>", false},
        {"<plist><dict><key>unclosed</key>", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases) {
        const std::string bundle = m_folder + "/Some.bundle";
        // The cases share one path. Without this, the plist of the previous case would still be
        // there for the case that has none.
        std::filesystem::remove_all(bundle);
        std::filesystem::create_directories(bundle + "/Contents");
        if (c.infoPlist != nullptr) {
            file("Some.bundle/Contents/Info.plist", c.infoPlist);
        }
        NSString *path = NSString::stringWithCString(bundle.c_str());
        NSBundle *made = NSBundle::alloc()->initWithPath(path);
        // The path is released before bundlePath() is read, so the bundle has to keep the path
        // alive by itself.
        path->release();
        EXPECT_EQ(made != nullptr, c.isBundle) << (c.infoPlist != nullptr ? c.infoPlist : "(none)");
        if (made != nullptr) {
            EXPECT_STREQ(made->bundlePath()->utf8(), bundle.c_str());
            made->release();
        }
    }
}

} // namespace
