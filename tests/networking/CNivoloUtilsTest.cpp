/*
 * Checks how the dynamic DNS settings, a host name and the registration and browse domains, are
 * read from a store and written to the preferences. The reading test puts a FixedStore with a
 * ready-made property list in place and takes a snapshot with read(). The setter tests point the
 * preferences at a temporary folder and fix the machine name; set() builds the parameters and
 * passes them to the setter, and read() or the files' contents show what arrived. These overrides
 * outlive a single test, so the fixture undoes them in TearDown.
 */
#include "tessik/networking/CNivoloUtils.h"

#include "platform/sysconfig/internal/PreferencesFiles.h"
#include "platform/toolbox/internal/MachineNameHook.h"
#include "tessik/base/CNSAutoReleasePool.h"
#include "tessik/base/CSTR.h"
#include "tests/networking/support/FixedStore.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

using network_test::FixedStore;
using network_test::Plist;
using tessik::CNivoloUtils;
using tessik::CStringRef;

namespace {

struct Settings {
    std::string hostName, registration, browse; // "(null)" for a null reference
    bool hostEnabled, registrationEnabled, browseEnabled;
    bool found;
};

// Keeps a null reference apart from an empty string in the comparisons.
std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

Settings read() {
    CStringRef host, registration, browse;
    // The flags start as true, so a false in the result proves that the call wrote it.
    bool hostEnabled = true, registrationEnabled = true, browseEnabled = true;
    const bool found =
        CNivoloUtils::GetSystemWideInfo(host, hostEnabled, registration, registrationEnabled, browse, browseEnabled);
    // Filled by position: the three strings come first, then the three flags, unlike the call
    // above, where each string is followed by its flag.
    return {text(host), text(registration), text(browse), hostEnabled, registrationEnabled, browseEnabled, found};
}

// A null enabled leaves the "Enabled" key out altogether, which is a different case from the
// number 0.
NSObject *entry(const char *domain, NSObject *enabled) {
    return enabled == nullptr ? Plist::dictionary({{"Domain", Plist::string(domain)}})
                              : Plist::dictionary({{"Domain", Plist::string(domain)}, {"Enabled", enabled}});
}

} // namespace

TEST(CNivoloUtils, ReadsTheFirstEntryOfEachList) {
    {
        // An empty store must give found as false and also clear all three flags. The inner scope
        // removes this store before the next one is set up.
        FixedStore store({});
        const Settings none = read();
        EXPECT_FALSE(none.found);
        EXPECT_EQ(none.hostName, "(null)");
        EXPECT_FALSE(none.hostEnabled || none.registrationEnabled || none.browseEnabled);
    }
    // HostNames is present but empty: the settings count as found, yet the host stays null and
    // disabled. The second registration entry differs in both name and flag, so reading the wrong
    // entry would fail the checks.
    FixedStore store({{"Setup:/Network/DynamicDNS",
                       Plist::dictionary({
                           {"HostNames", Plist::array({})},
                           {"RegistrationDomains", Plist::array({entry("reg.example", Plist::number(1)),
                                                                 entry("second.example", Plist::number(0))})},
                           {"BrowseDomains", Plist::array({entry("browse.example", nullptr)})},
                       })}});
    const Settings settings = read();
    EXPECT_TRUE(settings.found);
    EXPECT_EQ(settings.hostName, "(null)");
    EXPECT_FALSE(settings.hostEnabled);
    EXPECT_EQ(settings.registration, "reg.example");
    EXPECT_TRUE(settings.registrationEnabled);
    EXPECT_EQ(settings.browse, "browse.example");
    EXPECT_FALSE(settings.browseEnabled) << "no \"Enabled\" reads as false";
}

class CNivoloUtilsSetter : public tessik::testing::TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        // The base SetUp has to run first, because m_folder comes from it.
        platform::sysconfig::internal::setPreferencesRoot(m_folder);
        platform::toolbox::internal::setMachineName("Studio Mac");
    }
    void TearDown() override {
        platform::sysconfig::internal::setPreferencesRoot("");
        // Undone here and not in the test that sets it, so that an assertion that leaves the test
        // early cannot make later commits fail.
        platform::sysconfig::internal::setCommitFails(false);
        platform::toolbox::internal::setMachineName(std::nullopt);
        TemporaryFolderTest::TearDown();
    }
    // A missing file gives "", which the failed-commit test uses to see that nothing was applied.
    std::string contents(const char *name) const {
        std::ifstream in(m_folder + "/" + name);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // A null domain leaves its list out of the parameters, and the setter then does not write that
    // list.
    static bool set(const char *registration, bool registrationEnabled, const char *browse, bool browseEnabled) {
        return CNivoloUtils::SetSystemWideInfoPrivleged(CNivoloUtils::MakeParamsForSetSystemWideInfo(
            tessik::CSTR(registration), registrationEnabled, tessik::CSTR(browse), browseEnabled));
    }

    // Gives objects autoreleased during a test a pool to go to; it is drained when the fixture is
    // destroyed.
    tessik::CNSAutoReleasePool m_pool;
};

TEST_F(CNivoloUtilsSetter, WritesCommitsAndAppliesWhatTheStoreThenReads) {
    ASSERT_TRUE(set("reg.example", false, "browse.example", true));
    const Settings settings = read();
    EXPECT_TRUE(settings.found);
    // The host name is made, not passed in: the machine name as one DNS label, a dot and the
    // registration domain.
    EXPECT_EQ(settings.hostName, "Studio-Mac.reg.example");
    // The host entry is enabled even though the registration was set with false.
    EXPECT_TRUE(settings.hostEnabled);
    EXPECT_EQ(settings.registration, "reg.example");
    EXPECT_FALSE(settings.registrationEnabled) << "a false flag keeps the domain, written with 0";
    EXPECT_EQ(settings.browse, "browse.example");
    EXPECT_TRUE(settings.browseEnabled);
    // What is applied must be byte for byte what was committed.
    EXPECT_EQ(contents("applied.plist"), contents("preferences.plist"));
}

TEST_F(CNivoloUtilsSetter, ReplacesOnlyTheFirstEntriesAndWhatIsGiven) {
    file("preferences.plist",
         "<plist version=\"1.0\"><dict><key>System</key><dict><key>Network</key><dict><key>DynamicDNS</key><dict>"
         "<key>HostNames</key><array><dict><key>Domain</key><string>old.host</string></dict>"
         "<dict><key>Domain</key><string>kept.host</string></dict></array>"
         "<key>BrowseDomains</key><array><dict><key>Domain</key><string>old.browse</string></dict>"
         "<dict><key>Domain</key><string>kept.browse</string></dict></array>"
         "<key>Extra</key><string>kept</string></dict></dict></dict></dict></plist>");
    // Without a registration domain there is no new host name, so even the first host entry,
    // "old.host", must survive. Only the first browse entry is replaced; the second one and the
    // unknown "Extra" key stay.
    ASSERT_TRUE(set(nullptr, false, "new.browse", false));
    const std::string written = contents("preferences.plist");
    for (const char *kept : {"old.host", "kept.host", "kept.browse", "new.browse", "<key>Extra</key>"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(written.find("old.browse"), std::string::npos);
    EXPECT_EQ(written.find("RegistrationDomains"), std::string::npos);
}

TEST_F(CNivoloUtilsSetter, TheMachineNameEntersAsOneDNSLabel) {
    // A run of characters that a label cannot hold becomes one hyphen, hyphens already there are
    // kept, and those at the ends are cut. In the second case "é  & " gives one hyphen, the
    // apostrophe another, and the space before "--Mac" makes three. Labels are cut at 63
    // characters, so 70 x's lose seven of them and the y. When nothing usable is left,
    // "nivoloshare" stands in.
    const struct {
        std::optional<std::string> machine;
        std::string host;
    } cases[] = {
        {"Studio Mac", "Studio-Mac.d.example"}, {"  Café  & Bar's --Mac-- ", "Caf-Bar-s---Mac.d.example"},
        {"a.b/c", "a-b-c.d.example"},           {std::string(70, 'x') + "y", std::string(63, 'x') + ".d.example"},
        {"", "nivoloshare.d.example"},          {"é日本", "nivoloshare.d.example"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.machine.value_or("(none)"));
        platform::toolbox::internal::setMachineName(c.machine);
        ASSERT_TRUE(set("d.example", true, nullptr, false));
        EXPECT_EQ(read().hostName, c.host);
    }
}

TEST_F(CNivoloUtilsSetter, RefusesBadDomainsAndEmptyParametersBeforeLocking) {
    // flock locks belong to the open file, so a setter that opened this file again would wait even
    // inside the same process. The refusals below must therefore happen before any locking.
    const int lock = open((m_folder + "/preferences.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(flock(lock, LOCK_EX), 0) << "a setter that locked would wait forever";
    EXPECT_FALSE(set("bad\nline.example", true, nullptr, false));
    // One character over the limit of 253 for the whole domain.
    EXPECT_FALSE(set(nullptr, false, std::string(254, 'a').c_str(), true));
    // With both domains null there is nothing to set, so no parameters are made, whatever the
    // flags say.
    EXPECT_EQ(CNivoloUtils::MakeParamsForSetSystemWideInfo(nullptr, true, nullptr, true), nullptr);
    EXPECT_FALSE(CNivoloUtils::SetSystemWideInfoPrivleged(nullptr));
    NSObject *unrelated = Plist::dictionary({{"Other", Plist::string("x")}});
    // A dictionary with none of the known lists is refused like a null one.
    EXPECT_FALSE(CNivoloUtils::SetSystemWideInfoPrivleged(static_cast<NSDictionary *>(unrelated)));
    unrelated->release();
    close(lock);
    // Exactly at the limit, and accepted although it is a single long label: the check is on the
    // whole length. It has to follow the close, which frees the lock this call takes.
    EXPECT_TRUE(set(nullptr, false, std::string(253, 'a').c_str(), true));
}

TEST_F(CNivoloUtilsSetter, ADomainWithoutEnabledWritesTheSettingsBackUnchanged) {
    file("preferences.plist", "<plist version=\"1.0\"><dict><key>Kept</key><string>x</string></dict></plist>");
    // An entry without "Enabled" is skipped but is no failure: the setter still returns true and
    // commits and applies the settings as they were.
    NSObject *params = Plist::dictionary({{"BrowseDomains", entry("b.example", nullptr)}});
    EXPECT_TRUE(CNivoloUtils::SetSystemWideInfoPrivleged(static_cast<NSDictionary *>(params)));
    params->release();
    EXPECT_EQ(contents("preferences.plist").find("b.example"), std::string::npos);
    EXPECT_NE(contents("applied.plist").find("<key>Kept</key>"), std::string::npos);
}

TEST_F(CNivoloUtilsSetter, AFailedCommitFreesTheLockAndKeepsTheFile) {
    file("preferences.plist", "<plist version=\"1.0\"><dict/></plist>");
    platform::sysconfig::internal::setCommitFails(true);
    EXPECT_FALSE(set("reg.example", true, nullptr, false));
    EXPECT_EQ(contents("preferences.plist"), "<plist version=\"1.0\"><dict/></plist>");
    // A failed commit must also stop the apply step.
    EXPECT_EQ(contents("applied.plist"), "");
    // Opened without O_CREAT, so this also relies on the setter having made the lock file.
    const int lock = open((m_folder + "/preferences.lock").c_str(), O_RDWR);
    // LOCK_NB makes a lock that is still held fail at once instead of hanging the test.
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock was freed";
    close(lock);
}
