/*
 * Checks reading, locking, committing and applying of preferences kept as property list files in a
 * temporary folder. The fixture points the implementation at that folder and puts a known file
 * there; the helpers read or replace a single "Mark" setting so that tests can tell which version
 * a handle sees. A change goes through lock, set, commit, apply and unlock, and since locking
 * reads the file again, settings made before it are lost. Two tests fork a child to check the lock
 * against another process and another user.
 */
#include "platform/sysconfig/SCPreferences.h"

#include "platform/internal/ScopedRef.h"
#include "platform/sysconfig/internal/PreferencesFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::ScopedRef;
namespace hooks = platform::sysconfig::internal;

namespace {

const char *kOld = "<plist version=\"1.0\"><dict><key>System</key><dict><key>Network</key><dict>"
                   "<key>DynamicDNS</key><dict><key>Mark</key><string>old</string></dict>"
                   "</dict></dict><key>Other</key><integer>7</integer></dict></plist>";
// Differs from kOld in the mark, by which a test can tell that the other process's file was read.
const char *kNew = "<plist version=\"1.0\"><dict><key>System</key><dict><key>Network</key><dict>"
                   "<key>DynamicDNS</key><dict><key>Mark</key><string>new</string></dict>"
                   "</dict></dict></dict></plist>";

ScopedRef<CFStringRef> cfString(const char *text) {
    return ScopedRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

class SCPreferencesTest : public tessik::testing::TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        // The base SetUp comes first, since the folder's path is needed here and for the file.
        hooks::setPreferencesRoot(m_folder);
        file("preferences.plist", kOld);
    }
    void TearDown() override {
        // Root and failure switch are set through free functions and not kept in the fixture, so
        // both are put back for the next test.
        hooks::setPreferencesRoot("");
        hooks::setCommitFails(false);
        TemporaryFolderTest::TearDown();
    }

    static ScopedRef<SCPreferencesRef> open() {
        // The temporary name string lives until the full expression ends, which covers the call.
        return ScopedRef<SCPreferencesRef>(SCPreferencesCreate(nullptr, cfString("test").get(), nullptr));
    }
    // The "Mark" of "/System/Network/DynamicDNS", or "(none)".
    static std::string mark(SCPreferencesRef prefs) {
        CFDictionaryRef settings = SCPreferencesPathGetValue(prefs, cfString("/System/Network/DynamicDNS").get());
        // Both lookups return borrowed references, so nothing is released here; the text is copied
        // into the returned string.
        const void *text = settings == nullptr ? nullptr : CFDictionaryGetValue(settings, cfString("Mark").get());
        return text == nullptr ? "(none)" : CFStringGetCStringPtr(static_cast<CFStringRef>(text), 0x08000100);
    }
    std::string contents(const char *name) const {
        // A missing file reads as "", which is how a test sees that nothing has been applied yet.
        std::ifstream in(m_folder + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void setMark(SCPreferencesRef prefs, const char *value) {
        CFMutableDictionaryRef settings =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(settings, cfString("Mark").get(), cfString(value).get());
        // Replaces the whole dictionary at the path, so "Mark" is its only key afterwards.
        EXPECT_TRUE(SCPreferencesPathSetValue(prefs, cfString("/System/Network/DynamicDNS").get(), settings));
        CFRelease(settings);
    }
    size_t fileCount() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(m_folder)) {
            ++count;
        }
        return count;
    }
};

} // namespace

TEST_F(SCPreferencesTest, CommitsAndAppliesUnderTheLockKeepingOtherKeys) {
    ScopedRef<SCPreferencesRef> prefs = open();
    ASSERT_NE(prefs.get(), nullptr);
    EXPECT_EQ(mark(prefs.get()), "old");
    setMark(prefs.get(), "changed");
    EXPECT_FALSE(SCPreferencesCommitChanges(prefs.get())) << "not locked";
    ASSERT_TRUE(SCPreferencesLock(prefs.get(), false));
    EXPECT_EQ(mark(prefs.get()), "old") << "locking reads the file again";
    // Set a second time because the lock dropped the first, uncommitted change.
    setMark(prefs.get(), "changed");
    ASSERT_TRUE(SCPreferencesCommitChanges(prefs.get()));
    // Committing writes preferences.plist only; the applied copy appears with the next call.
    EXPECT_EQ(contents("applied.plist"), "");
    ASSERT_TRUE(SCPreferencesApplyChanges(prefs.get()));
    EXPECT_TRUE(SCPreferencesUnlock(prefs.get()));
    // The lock is already given back, so a second unlock has nothing to free.
    EXPECT_FALSE(SCPreferencesUnlock(prefs.get()));

    EXPECT_EQ(contents("applied.plist"), contents("preferences.plist"));
    EXPECT_NE(contents("preferences.plist").find("<key>Other</key>"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat((m_folder + "/preferences.plist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // A fresh handle reads from disk, so this shows the commit and not the old handle's memory.
    EXPECT_EQ(mark(open().get()), "changed");
    // The value is one already stored, which leaves the missing leading slash as the reason for
    // refusal.
    EXPECT_FALSE(SCPreferencesPathSetValue(prefs.get(), cfString("System").get(),
                                           SCPreferencesPathGetValue(prefs.get(), cfString("/System").get())));
}

TEST_F(SCPreferencesTest, AFailedCommitKeepsTheFileAndLeavesNoTemporaryFile) {
    ScopedRef<SCPreferencesRef> prefs = open();
    ASSERT_TRUE(SCPreferencesLock(prefs.get(), false));
    setMark(prefs.get(), "lost");
    hooks::setCommitFails(true);
    // Counted after locking, so that a lock file made by it is in both counts and only a leftover
    // of the commit could change the number.
    const size_t before = fileCount();
    EXPECT_FALSE(SCPreferencesCommitChanges(prefs.get()));
    EXPECT_EQ(contents("preferences.plist"), kOld);
    EXPECT_EQ(fileCount(), before);
}

TEST_F(SCPreferencesTest, AMalformedFileGivesNoPreferences) {
    // Malformed in two ways: the key has no value and the plist element is never closed.
    file("preferences.plist", "<plist><dict><key>a</key></dict>");
    EXPECT_EQ(open().get(), nullptr);
    // Well-formed, but the root is an array where a dictionary is needed.
    file("preferences.plist", "<plist version=\"1.0\"><array/></plist>");
    EXPECT_EQ(open().get(), nullptr);
    std::filesystem::remove(m_folder + "/preferences.plist");
    EXPECT_EQ(mark(open().get()), "(none)") << "a missing file is empty preferences";
}

// Another process holds the lock and commits meanwhile: a lock that does not
// wait fails, one that waits gets the lock once it is freed and sees the
// other's settings.
TEST_F(SCPreferencesTest, LockingWaitsForAnotherProcessAndReadsWhatItWrote) {
    ScopedRef<SCPreferencesRef> prefs = open();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The leading :: is needed because the fixture's own open() hides the system call.
        const int lock = ::open((m_folder + "/preferences.lock").c_str(), O_RDWR | O_CREAT, 0644);
        // Taken before the byte is sent, so the parent, once it has read the byte, knows that the
        // lock is held.
        flock(lock, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        // Holds the lock for 0.3 seconds, in which the parent makes its attempt without waiting.
        usleep(300000);
        // The temporary stream closes at the end of the statement, which flushes it; _exit would
        // not. The file is thus complete before the process ends and its lock goes with it.
        std::ofstream(m_folder + "/preferences.plist") << kNew;
        _exit(0);
    }
    char signal;
    // Blocks until the child has the lock.
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(SCPreferencesLock(prefs.get(), false));
    EXPECT_TRUE(SCPreferencesLock(prefs.get(), true));
    EXPECT_EQ(mark(prefs.get()), "new");
    int status = 0;
    waitpid(child, &status, 0);
}

TEST_F(SCPreferencesTest, AProcessWithoutRightsToTheRootFailsAtLocking) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a child as another user";
    }
    // Others may list and enter the folder but not write to it, so the child can open the
    // preferences yet not lock them.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after giving up root the process could no longer change it.
        // Status 2 marks a failure here, apart from a failed check.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(2);
        }
        ScopedRef<SCPreferencesRef> prefs = open();
        // Status 0 needs both halves: the preferences open, and the lock is refused even when
        // asked to wait. _exit keeps the child from running on into the rest of the test program.
        _exit(prefs.get() != nullptr && !SCPreferencesLock(prefs.get(), true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
