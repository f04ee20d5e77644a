/*
 * Installs small test bundles in temporary folders, then looks them up and starts them through the
 * launch calls. The lookup test sets the folder list itself to show how its order settles ties.
 * The launch tests check both the returned status and the processes that really run, reading the
 * state of a started one from /proc.
 */
#include "platform/toolbox/LaunchServices.h"

#include "tests/peers/TestApplications.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using peers::CTestApplications;
using peers::STestApplication;

namespace {

// The caller owns the string and releases it.
CFStringRef cfString(const std::string &text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// The final true marks the path as a directory. The caller releases the URL.
CFURLRef folderURL(const std::string &path) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                   CFIndex(path.size()), true);
}

std::string pathOf(CFURLRef url) {
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    // The pointer belongs to the CFString, so the text is copied before the release.
    const std::string result = CFStringGetCStringPtr(path, kCFStringEncodingUTF8);
    CFRelease(path);
    return result;
}

OSStatus openBundle(const std::string &path) {
    CFURLRef url = folderURL(path);
    const OSStatus status = LSOpenCFURLRef(url, nullptr);
    CFRelease(url);
    return status;
}

// The targets of the process's descriptors.
std::vector<std::string> descriptorsOf(int pid) {
    std::vector<std::string> targets;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // A descriptor can close between being listed and being read; with an error code that
        // gives an empty target and not an exception.
        std::error_code error;
        targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return targets;
}

TEST(LaunchServicesFolders, DefaultToTheUsersAndTheSystemsApplications) {
    const char *home = std::getenv("HOME");
    std::vector<std::string> expected;
    // An unset or empty HOME drops the user's folder from the list; otherwise it comes ahead of
    // the system's.
    if (home != nullptr && *home != '\0') {
        expected.push_back(std::string(home) + "/Applications");
    }
    expected.push_back("/Applications");
    EXPECT_EQ(LSCopyApplicationFolders(), expected);
}

class LaunchServices : public testing::Test {
  protected:
    CTestApplications m_applications;
};

TEST_F(LaunchServices, FindsByIdentifierOrCreatorInFolderOrder) {
    const STestApplication first = m_applications.install("First");
    const STestApplication second = m_applications.install("Second");
    // A later folder with a bundle of the same identifier as the first.
    const tessik::testing::TemporaryFolder later;
    // This bundle has the identifier of First and the creator of Second. A search by either one
    // alone thus has two matches and must take the earlier folder's, while both together fit only
    // this bundle.
    peers::writeInfoPlist(later / "Shadow.app", first.bundleID, second.signature, "Shadow");
    LSSetApplicationFolders({m_applications.folder().string(), later.path().string()});

    CFStringRef id = cfString(first.bundleID);
    CFURLRef url = nullptr;
    FSRef ref{};
    EXPECT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, id, nullptr, &ref, &url), noErr);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(pathOf(url), first.bundlePath);
    // The reference holds the resolved path, whereas the URL keeps the folder as it was given.
    EXPECT_EQ(std::string(ref.path), std::filesystem::canonical(first.bundlePath).string());
    CFRelease(url);
    EXPECT_EQ(LSFindApplicationForInfo(second.signature, nullptr, nullptr, nullptr, &url), noErr);
    EXPECT_EQ(pathOf(url), second.bundlePath);
    CFRelease(url);
    // Both must match when both are given.
    EXPECT_EQ(LSFindApplicationForInfo(second.signature, id, nullptr, nullptr, &url), noErr);
    EXPECT_EQ(pathOf(url), later / "Shadow.app");
    CFRelease(url);
    // All outputs may be null, so a caller can ask just whether an application exists.
    EXPECT_EQ(LSFindApplicationForInfo(0x7a7a7a7a, nullptr, nullptr, nullptr, nullptr), kLSApplicationNotFoundErr);
    // With neither creator nor identifier there is nothing to search by.
    EXPECT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, nullptr, nullptr, nullptr, nullptr), paramErr);
    // The second id is passed as the application's name, a criterion that is refused even beside a
    // valid identifier.
    EXPECT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, id, id, nullptr, nullptr), paramErr);
    CFRelease(id);
}

TEST_F(LaunchServices, OpenRefusesWhatItCannotDo) {
    const STestApplication peer = m_applications.install("Peer");
    CFURLRef url = folderURL(peer.bundlePath);
    // The descriptor holds no data; its presence in a spec is enough for the refusal.
    const AEDesc event{0x61657674, nullptr};
    LSLaunchURLSpec withEvent{url, nullptr, &event, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromURLSpec(&withEvent, nullptr), paramErr);
    // Even an empty document list is refused, so callers must pass null.
    CFMutableArrayRef documents = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    LSLaunchURLSpec withDocuments{url, documents, nullptr, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromURLSpec(&withDocuments, nullptr), paramErr);
    CFRelease(documents);
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(peer.bundlePath.c_str()), &ref, nullptr), noErr);
    // The application's own reference doubles as the single document.
    LSLaunchFSRefSpec refWithDocuments{&ref, 1, &ref, nullptr, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromRefSpec(&refWithDocuments, nullptr), paramErr);
    LSLaunchFSRefSpec refWithEvent{&ref, 0, nullptr, &event, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromRefSpec(&refWithEvent, nullptr), paramErr);
    EXPECT_EQ(LSOpenCFURLRef(nullptr, nullptr), paramErr);
    CFRelease(url);
    // The refusals must come before anything is started, so no process may be left running.
    EXPECT_TRUE(peers::processesRunningFrom(peer).empty());
}

TEST_F(LaunchServices, BundleWithoutAStartableExecutable) {
    // A plain file isn't a bundle and counts as a bad argument; the folders below pass that check
    // and fail for want of something to run.
    std::ofstream(m_applications.folder() / "file") << "x";
    EXPECT_EQ(openBundle(m_applications.folder() / "file"), paramErr);
    const std::string plain = m_applications.folder() / "Plain.app";
    std::filesystem::create_directories(plain);
    EXPECT_EQ(openBundle(plain), kLSNoExecutableErr);
    const STestApplication missing = m_applications.install("Missing");
    std::filesystem::remove(missing.executablePath);
    EXPECT_EQ(openBundle(missing.bundlePath), kLSNoExecutableErr);
    const STestApplication text = m_applications.install("Text");
    // Truncating keeps the file and its mode, so only the content changes and the failure comes
    // from trying to run it.
    std::ofstream(text.executablePath, std::ios::trunc) << "not a program\n";
    EXPECT_EQ(openBundle(text.bundlePath), kLSNoExecutableErr);
}

TEST_F(LaunchServices, OpenStartsAFreshDetachedProcess) {
    const STestApplication peer = m_applications.install("Peer");
    int ends[2];
    // Plain pipe() doesn't set close-on-exec, so the new process would inherit both ends unless
    // the launch closes them.
    ASSERT_EQ(pipe(ends), 0);
    // An ignored signal stays ignored across exec, so the launch has to reset it for the new
    // process. It is restored here once the launch call has returned.
    signal(SIGUSR2, SIG_IGN);
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(peer.bundlePath.c_str()), &ref, nullptr), noErr);
    LSLaunchFSRefSpec spec{&ref, 0, nullptr, nullptr, kLSLaunchDefaults, nullptr};
    FSRef launched{};
    EXPECT_EQ(LSOpenFromRefSpec(&spec, &launched), noErr);
    EXPECT_STREQ(launched.path, ref.path);
    signal(SIGUSR2, SIG_DFL);
    const int pid = CTestApplications::waitForLaunch(peer);
    ASSERT_GT(pid, 0);
    // A process whose session id is its own pid leads a session of its own, apart from the one the
    // test runs in.
    EXPECT_EQ(getsid(pid), pid);
    const std::vector<std::string> descriptors = descriptorsOf(pid);
    ASSERT_FALSE(descriptors.empty());
    // /proc lists descriptors in ascending order, so the first is standard input.
    EXPECT_EQ(descriptors[0], "/dev/null");
    // Both ends of a pipe show the same link text, so comparing with one end covers the other too.
    const std::string ourPipe = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ends[0])).string();
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), ourPipe), 0);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigIgn:")) {
            // SigIgn is a hexadecimal mask in which signal n has bit n - 1. With SIGUSR2 as 12
            // that is bit 11, or 0x800.
            const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
            EXPECT_EQ(ignored & (1ull << (SIGUSR2 - 1)), 0u);
        }
    }
    close(ends[0]);
    close(ends[1]);
}

} // namespace
