/*
 * Runs the process lookups and launch functions against small application bundles that the fixture
 * installs, and compares their answers with the processes found running from each bundle's
 * executable. A typical test installs an application, starts it, waits until it is visible and
 * then looks it up by bundle ID, name or signature. CChildProgram supplies processes whose command
 * line or user differs from a normal launch. Waiting matters throughout, since a started program
 * becomes visible only some time after the call that started it.
 */
#include "tessik/process/ProcessUtilities.h"

#include "tessik/base/CSTR.h"
#include "tessik/process/CProcessStatus.h"

#include "tests/peers/TestApplications.h"
#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pu = tessik::ProcessUtilities;
using peers::CTestApplications;
using peers::processesRunning;
using peers::STestApplication;
using tessik::CSTR;
using tessik::CStringRef;

namespace {

// The final true marks the path as a directory, as a bundle is one. The caller owns the returned
// URL and must release it.
CFURLRef bundleURL(const STestApplication &application) {
    return CFURLCreateFromFileSystemRepresentation(nullptr,
                                                   reinterpret_cast<const UInt8 *>(application.bundlePath.c_str()),
                                                   CFIndex(application.bundlePath.size()), true);
}

// Goes straight to the launch service. LaunchApplicationByBundleID starts nothing when the
// application already runs, so it could not produce the two copies one test needs.
void open(const STestApplication &application) {
    CFURLRef url = bundleURL(application);
    EXPECT_EQ(LSOpenCFURLRef(url, nullptr), noErr);
    CFRelease(url);
}

// A child that runs program (as user, when not negative) with the argument
// vector given; killed and reaped by the destructor.
class CChildProgram {
  public:
    // Returns once the child has really become the program: between fork() and execv() its /proc
    // entry still shows the test executable, and a lookup made then would examine the wrong
    // program.
    CChildProgram(const std::string &program, std::vector<std::string> arguments, int user = -1) {
        m_pid = fork();
        if (m_pid == 0) {
            // The group has to change first, because after setuid() has given up root the process
            // may no longer call setgid().
            if (user >= 0 && (setgid(gid_t(user)) != 0 || setuid(uid_t(user)) != 0)) {
                _exit(127);
            }
            std::vector<char *> argv;
            for (std::string &argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // The kernel's exe link holds the resolved path, so a program reached through a symbolic
        // link, such as /bin/sleep where /bin points to /usr/bin, would never compare equal
        // unresolved.
        const std::filesystem::path executable = std::filesystem::canonical(program);
        const std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
        // The error_code overload yields an empty path while the link cannot be read, so the wait
        // tries again instead of ending in an exception.
        EXPECT_TRUE(peers::waitUntil([&] {
            std::error_code error;
            return std::filesystem::read_symlink(link, error) == executable;
        }));
    }
    // A copy would kill and reap the same pid a second time, when the number might already belong
    // to another process.
    CChildProgram(const CChildProgram &) = delete;
    CChildProgram &operator=(const CChildProgram &) = delete;
    ~CChildProgram() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    int pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

class ProcessUtilities : public testing::Test {
  protected:
    CTestApplications m_applications;
};

TEST_F(ProcessUtilities, LaunchByBundleIDStartsOneDetachedApplication) {
    const STestApplication peer = m_applications.install("Peer");
    // Starting from -5 shows that a failed lookup by bundle ID stores 0, rather than leaving the
    // variable as it was.
    int pid = -5;
    EXPECT_FALSE(pu::FindProcessWithBundleID(peer.identifier(), &pid));
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), nullptr), noErr);
    pid = CTestApplications::waitForLaunch(peer);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(processesRunning(peer.executablePath), std::vector<int>{pid});
    // Not our child, and in a session of its own.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // A process whose session id equals its own pid leads that session.
    EXPECT_EQ(getsid(pid), pid);
    // Already running: nothing more is started.
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), nullptr), noErr);
    // Absence cannot be waited for, so a second copy gets a fixed 300 ms to show up before the
    // processes are counted again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(processesRunning(peer.executablePath), std::vector<int>{pid});
}

TEST_F(ProcessUtilities, LaunchByBundleIDStatuses) {
    const STestApplication peer = m_applications.install("Peer");
    EXPECT_EQ(pu::LaunchApplicationByBundleID(CSTR("org.tessik.test.nobody"), nullptr), kLSApplicationNotFoundErr);
    EXPECT_EQ(pu::LaunchApplicationByBundleID(CStringRef(), nullptr), paramErr);
    const AEDesc event{0x61657674, nullptr};
    // The identifier is valid here, so paramErr comes from the event alone; the next line confirms
    // that the refusal happens before anything is started.
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), &event), paramErr);
    EXPECT_TRUE(processesRunning(peer.executablePath).empty());
}

TEST_F(ProcessUtilities, FindProcessWithBundleIDTakesTheFirstOfTwoCopies) {
    const STestApplication peer = m_applications.install("Peer");
    open(peer);
    open(peer);
    std::vector<int> running;
    // The lambda stores each poll's list in running, so the list that satisfied the condition is
    // still there for the comparison below.
    ASSERT_TRUE(peers::waitUntil([&] { return (running = processesRunning(peer.executablePath)).size() == 2; }));
    int pid = 0;
    EXPECT_TRUE(pu::FindProcessWithBundleID(peer.identifier(), &pid));
    EXPECT_EQ(pid, running[0]);
    // The pid pointer is optional: with nullptr the call just tells whether such a process exists.
    EXPECT_TRUE(pu::FindProcessWithBundleID(peer.identifier(), nullptr));
    EXPECT_FALSE(pu::FindProcessWithBundleID(CSTR("org.tessik.test.nobody"), &pid));
    EXPECT_FALSE(pu::FindProcessWithBundleID(CStringRef(), &pid));
}

TEST_F(ProcessUtilities, NestedBundleIsIdentifiedByTheOuterOne) {
    const STestApplication outer = m_applications.install("Outer");
    // The inner bundle lies inside the outer one's Contents folder and has its own identifier. Its
    // process is nevertheless found under the outer identifier, and the inner identifier finds
    // nothing.
    const STestApplication inner =
        m_applications.install("Inner", peers::builtPeerExecutable(), outer.bundlePath + "/Contents/Helpers/Inner.app");
    open(inner);
    std::vector<int> running;
    ASSERT_TRUE(peers::waitUntil([&] { return (running = processesRunning(inner.executablePath)).size() == 1; }));
    int pid = 0;
    EXPECT_TRUE(pu::FindProcessWithBundleID(outer.identifier(), &pid));
    EXPECT_EQ(pid, running[0]);
    EXPECT_FALSE(pu::FindProcessWithBundleID(inner.identifier(), nullptr));
    EXPECT_STREQ(pu::FindBundleIDForProcess(pid)->getCharPtr(), outer.bundleID.c_str());
    kill(pid, SIGKILL);
}

TEST_F(ProcessUtilities, CommandLinesAndOtherUsersProcessesDoNotCount) {
    const STestApplication peer = m_applications.install("Peer");
    // A process that only claims the bundle's executable as its command.
    const CChildProgram impostor("/bin/sleep", {peer.executablePath, "30"});
    // The impostor has the bundle's executable as argv[0] and "30" as the seconds to sleep, while
    // the file it really runs is /bin/sleep. Matching on the command line would take it for the
    // application.
    EXPECT_FALSE(pu::FindProcessWithBundleID(peer.identifier(), nullptr));
    EXPECT_TRUE(pu::FindBundleIDForProcess(impostor.pid()).isNull());
    if (geteuid() != 0) {
        GTEST_SKIP() << "running a process of another user needs root";
    }
    const STestApplication foreign = m_applications.install("Foreign", "/bin/sleep");
    // User 65534 must be able to pass through this folder to execute the copy inside it; otherwise
    // execv() fails and the wait in the constructor runs out.
    chmod(m_applications.folder().c_str(), 0755);
    const CChildProgram process(foreign.executablePath, {"sleep", "30"}, 65534);
    // This time the executable does lie in the bundle, so the different user is what keeps the
    // process from being found.
    EXPECT_FALSE(pu::FindProcessWithBundleID(foreign.identifier(), nullptr));
    EXPECT_TRUE(pu::FindBundleIDForProcess(process.pid()).isNull());
}

TEST_F(ProcessUtilities, FindBundleIDForProcess) {
    const STestApplication peer = m_applications.install("Peer");
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), nullptr), noErr);
    const int pid = CTestApplications::waitForLaunch(peer);
    const CStringRef found = pu::FindBundleIDForProcess(pid);
    ASSERT_FALSE(found.isNull());
    EXPECT_STREQ(found->getCharPtr(), peer.bundleID.c_str());
    // The test program runs outside any bundle, and 0 is no process; both give a null string
    // instead of an error.
    EXPECT_TRUE(pu::FindBundleIDForProcess(getpid()).isNull());
    EXPECT_TRUE(pu::FindBundleIDForProcess(0).isNull());
}

TEST_F(ProcessUtilities, FindProcessWithNameKeepsSixteenCharacters) {
    // A long executable name of this test's own, cut by the kernel at 15.
    char name[64];
    std::snprintf(name, sizeof name, "TkName%07dApplication", int(getpid()));
    const std::string program = (m_applications.folder() / name).string();
    std::filesystem::copy_file(peers::builtPeerExecutable(), program);
    const STestApplication peer = m_applications.install("Named", program);
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), nullptr), noErr);
    const int pid = CTestApplications::waitForLaunch(peer);
    // With pid 4321 the name is "TkName0004321Application", 24 characters long. The lookup must
    // succeed with "TkName0004321App" and fail with the full name as well as with the 15
    // characters "TkName0004321Ap" that the kernel keeps. The pid in the name keeps other
    // processes from matching.
    const std::string sixteen = std::string(name).substr(0, 16);
    const unsigned int me = geteuid();
    // The third argument restricts the search to one user id, and nullptr lifts the restriction.
    // An id that differs from the process's owner must hide the process.
    const unsigned int somebodyElse = me + 1;
    int found = -5;
    EXPECT_TRUE(pu::FindProcessWithName(sixteen.c_str(), &found, nullptr));
    EXPECT_EQ(found, pid);
    found = -5;
    EXPECT_TRUE(pu::FindProcessWithName(sixteen.c_str(), &found, &me));
    EXPECT_EQ(found, pid);
    found = -5;
    EXPECT_FALSE(pu::FindProcessWithName(sixteen.c_str(), &found, &somebodyElse));
    EXPECT_FALSE(pu::FindProcessWithName(name, &found, nullptr));
    EXPECT_FALSE(pu::FindProcessWithName(sixteen.substr(0, 15).c_str(), &found, nullptr));
    // Unlike the lookup by bundle ID, a failed lookup by name leaves the caller's variable
    // untouched.
    EXPECT_EQ(found, -5);
}

TEST_F(ProcessUtilities, FindProcessWithSignatureSkipsTheCaller) {
    const STestApplication peer = m_applications.install("Peer");
    EXPECT_FALSE(pu::FindProcessWithSignature(peer.signature, nullptr));
    EXPECT_EQ(pu::LaunchApplicationByBundleID(peer.identifier(), nullptr), noErr);
    const int pid = CTestApplications::waitForLaunch(peer);
    ProcessSerialNumber psn{};
    EXPECT_TRUE(pu::FindProcessWithSignature(peer.signature, &psn));
    // A process serial number carries the pid in its low half, with the high half zero.
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    EXPECT_EQ(psn.lowLongOfPSN, UInt32(pid));
    // Cleared so that the C entry point has to fill the number in itself and cannot pass on the
    // result of the call before.
    psn = ProcessSerialNumber{};
    EXPECT_NE(ProcessUtilitiesFindProcessWithSignature(peer.signature, &psn), 0);
    EXPECT_EQ(psn.lowLongOfPSN, UInt32(pid));
}

TEST_F(ProcessUtilities, LaunchBySignatureWaitsForTheApplication) {
    const STestApplication peer = m_applications.install("Peer");
    ProcessSerialNumber psn{};
    EXPECT_EQ(pu::LaunchApplicationBySignature(peer.signature, kLSLaunchDefaults, &psn, nullptr), noErr);
    // No waitForLaunch() is needed: without kLSLaunchAsync the call returns after the process has
    // been found, with its pid in psn.
    EXPECT_EQ(processesRunning(peer.executablePath), std::vector<int>{int(psn.lowLongOfPSN)});
}

TEST_F(ProcessUtilities, LaunchBySignatureAsynchronouslyReturnsAtOnce) {
    const STestApplication peer = m_applications.install("Peer");
    // The sevens must survive, because an asynchronous launch returns before there is a process to
    // report.
    ProcessSerialNumber psn{7, 7};
    const auto start = peers::Clock::now();
    EXPECT_EQ(pu::LaunchApplicationBySignature(peer.signature, kLSLaunchAsync, &psn, nullptr), noErr);
    EXPECT_LT(peers::secondsSince(start), 0.9);
    EXPECT_EQ(psn.lowLongOfPSN, 7u);
    // A quick noErr alone would not prove a launch, so the test also waits for the process to
    // appear.
    EXPECT_GT(CTestApplications::waitForLaunch(peer), 0);
}

TEST_F(ProcessUtilities, LaunchBySignatureGivesUpAfterFiveSeconds) {
    // /bin/true ends at once, so the launch itself works but no running process is there to be
    // found, and the call waits its full time before it reports failure.
    const STestApplication quitter = m_applications.install("Quitter", "/bin/true");
    const auto start = peers::Clock::now();
    EXPECT_EQ(pu::LaunchApplicationBySignature(quitter.signature, kLSLaunchDefaults, nullptr, nullptr),
              kLSApplicationNotFoundErr);
    EXPECT_GE(peers::secondsSince(start), 5.0);
    EXPECT_EQ(pu::LaunchApplicationBySignature(0x7a7a7a7a, kLSLaunchDefaults, nullptr, nullptr),
              kLSApplicationNotFoundErr);
}

TEST_F(ProcessUtilities, LaunchBySignatureFallsBackOnTheGivenURL) {
    // Outside the application folder, so the launch service cannot find it.
    const std::string hidden = (m_applications.folder() / "hidden/Hidden.app").string();
    const STestApplication peer = m_applications.install("Hidden", peers::builtPeerExecutable(), hidden);
    const CURLRef url(new CURL(CSTR(hidden.c_str()), CURL::kPOSIXPathStyle, true));
    // A pointer to a null URL must behave like no URL at all: the signature stays unknown and the
    // status is the usual one for that.
    const CURLRef none;
    EXPECT_EQ(pu::LaunchApplicationBySignature(peer.signature, kLSLaunchDefaults, nullptr, &none),
              kLSApplicationNotFoundErr);
    ProcessSerialNumber psn{};
    EXPECT_EQ(pu::LaunchApplicationBySignature(peer.signature, kLSLaunchDefaults, &psn, &url), noErr);
    EXPECT_EQ(processesRunning(peer.executablePath), std::vector<int>{int(psn.lowLongOfPSN)});
    // Running: the C entry point starts nothing more.
    const std::string text = "file://" + hidden + "/";
    EXPECT_EQ(ProcessUtilitiesLaunchApplicationBySignature(peer.signature, kLSLaunchDefaults, text.c_str()), noErr);
    EXPECT_EQ(processesRunning(peer.executablePath).size(), 1u);
}

TEST(ProcessUtilitiesUsers, EffectiveAndConsoleUserNames) {
    const passwd *entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(pu::GetEffectiveUserName()->getCharPtr(), entry->pw_name);
    const CStringRef console = pu::GetConsoleUserName();
    // A machine may have nobody at its console, so null is accepted; a name that is given must
    // exist in the user database.
    if (!console.isNull()) {
        EXPECT_NE(getpwnam(console->getCharPtr()), nullptr);
    }
}

} // namespace
