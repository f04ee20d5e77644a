#include "platform/cf/CFPreferences.h"

#include "platform/cf/CFNumber.h"
#include "platform/internal/ScopedRef.h"
#include "platform/internal/UserAccounts.h"
#include "tests/support/ConfigFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ScopedRef;

CFStringRef string(const std::string &text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// A test whose process configuration folder is a fresh temporary folder.
class CFPreferencesTest : public tessik::testing::ConfigFolderTest {
  protected:
    static std::string me() { return platform::accountWithID(geteuid())->name; }

    // The value of key in domain for user, or null.
    static ScopedRef<CFPropertyListRef> valueOf(const std::string &domain, const char *key,
                                                const std::string &user = me(),
                                                CFStringRef host = kCFPreferencesAnyHost) {
        const ScopedRef<CFStringRef> name(string(key));
        const ScopedRef<CFStringRef> application(string(domain));
        const ScopedRef<CFStringRef> userName(string(user));
        return ScopedRef<CFPropertyListRef>(
            CFPreferencesCopyValue(name.get(), application.get(), userName.get(), host));
    }
};

constexpr char kPlist[] = "<plist><dict><key>Server</key><string>mail.example.org</string>"
                          "<key>Count</key><integer>3</integer></dict></plist>";

TEST_F(CFPreferencesTest, ReadsTheUsersDomain) {
    file("tessik/Preferences/org.example.App.plist", kPlist);
    const auto server = valueOf("org.example.App", "Server");
    ASSERT_NE(server.get(), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(static_cast<CFStringRef>(server.get()), kCFStringEncodingUTF8),
                 "mail.example.org");
    const auto count = valueOf("org.example.App", "Count");
    ASSERT_NE(count.get(), nullptr);
    EXPECT_EQ(CFGetTypeID(count.get()), CFNumberGetTypeID());
    EXPECT_EQ(valueOf("org.example.App", "Missing").get(), nullptr);
    EXPECT_EQ(valueOf("org.example.Other", "Server").get(), nullptr);
    const ScopedRef<CFStringRef> thisHost(string("this-host"));
    EXPECT_EQ(valueOf("org.example.App", "Server", me(), thisHost.get()).get(), nullptr);
}

TEST_F(CFPreferencesTest, RefusesOddDomainsAndFiles) {
    file("tessik/x.plist", kPlist);
    for (const char *domain : {"../x", "Preferences/../../x", "", "a b", "a\nb"}) {
        EXPECT_EQ(valueOf(domain, "Server").get(), nullptr) << domain;
    }
    const std::string folder = m_folder + "/tessik/Preferences/";
    file("tessik/Preferences/broken.plist", "<plist><dict><key>Server</key>");
    file("tessik/Preferences/array.plist", "<plist><array/></plist>");
    std::string large = "<plist><dict><key>Server</key><string>x</string></dict></plist><!--";
    large.resize(1 << 20, ' ');
    file("tessik/Preferences/large.plist", large + "-->");
    ASSERT_EQ(mkfifo((folder + "fifo.plist").c_str(), 0600), 0);
    std::filesystem::create_directories(folder + "folder.plist");
    for (const char *domain : {"broken", "array", "large", "fifo", "folder"}) {
        EXPECT_EQ(valueOf(domain, "Server").get(), nullptr) << domain;
    }
    EXPECT_EQ(valueOf("org.example.App", "Server", "no-such-user-of-tessik").get(), nullptr);
    large.resize((1 << 20) - 3, ' ');
    file("tessik/Preferences/large.plist", large + "-->");
    EXPECT_NE(valueOf("large", "Server").get(), nullptr);
}

} // namespace
