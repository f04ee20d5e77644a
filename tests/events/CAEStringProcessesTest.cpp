// String events between real processes: the helper program
// (eventpeers/EventPeerProtocol.h) in application bundles of their own.
#include "tessik/events/CAEString.h"

#include "platform/toolbox/internal/EventChannel.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/process/ProcessUtilities.h"

#include "tests/peers/TestApplications.h"
#include "tests/support/EventTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using eventpeers::kEchoClass;
using events_test::CPeerProcess;
using events_test::eventPeerExecutable;
using events_test::textOf;
using events_test::utf8;
using peers::STestApplication;
using tessik::CAEString;
using tessik::testing::expectException;

namespace {

// Gives eight lower-case digits, padded with zeros and without a 0x prefix, the form the tests
// pass to the helper's "find" mode: kEchoClass becomes "4563686f". A 32-bit code never needs more
// than eight digits and the terminator, so the 16 bytes suffice.
std::string hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", code);
    return text;
}

// The whole message expected of a failed Send, number included: errAETimeout gives
// "CAEString::Send, error (-1712)". A change of the wording in Send has to be made here too.
std::string sendError(int error) { return "CAEString::Send, error (" + std::to_string(error) + ")"; }

// Runs the rest of the command line as uid and gid 65534, allowed past the
// file permissions of the runtime folder, so that only the peer check stands
// in its way.
const std::vector<std::string> kAsAnotherUser = {"setpriv",
                                                 "--reuid=65534",
                                                 "--regid=65534",
                                                 "--clear-groups",
                                                 "--inh-caps=+dac_override",
                                                 "--ambient-caps=+dac_override"};

// Empty when a command can run as another user here, else why not.
std::string whyNoOtherUser() {
    // Taking another uid and handing on dac_override are privileged steps, so without root the
    // tests that need them are skipped rather than failed.
    if (geteuid() != 0) {
        return "running a peer as another user (setpriv, uid 65534) needs root";
    }
    if (access("/usr/bin/setpriv", X_OK) != 0 && access("/bin/setpriv", X_OK) != 0) {
        return "setpriv is not installed";
    }
    return "";
}

// Each test gets a runtime folder and a set of applications of its own. The folder is declared
// first and so destroyed last, after the applications; helpers held in a test's local variables
// are gone before either.
class CAEStringProcesses : public ::testing::Test {
  protected:
    // The scale holds for the whole process, not for one fixture. Putting it back here works even
    // when an assertion ends a test early; otherwise later tests would run with time-outs a
    // hundredth as long.
    ~CAEStringProcesses() override { AESetTimeoutScale(1.0); }

    // The helper in a bundle of its own, started with the arguments.
    std::unique_ptr<CPeerProcess> start(const STestApplication &application, std::vector<std::string> arguments) {
        // The path inside the bundle is used, not eventPeerExecutable(), so that the process
        // belongs to the installed application and can be found by its signature. The mode then
        // follows as the first argument.
        arguments.insert(arguments.begin(), application.executablePath);
        return std::make_unique<CPeerProcess>(arguments);
    }

    // An endpoint is named by the decimal process ID: process 4242 has the file "4242" in the
    // events folder. The tests use the name to see that a helper listens and to place a false
    // endpoint for a process that has none.
    std::string endpointOf(int pid) const { return m_runtime.eventsFolder() + "/" + std::to_string(pid); }

    // Waits until the process has installed its handler.
    void awaitListening(int pid) const {
        // A failed assertion leaves only this function. The failure is recorded, but
        // startListening still returns the peer and the test runs on.
        ASSERT_TRUE(peers::waitUntil([&] { return std::filesystem::exists(endpointOf(pid)); })) << pid;
    }

    // Returns after the endpoint has appeared. Without the wait, a Send could overtake the
    // helper's installation and fail for a reason the test is not about.
    std::unique_ptr<CPeerProcess> startListening(const STestApplication &application, const std::string &mode) {
        auto peer = start(application, {mode});
        awaitListening(peer->pid());
        return peer;
    }

    events_test::CPrivateRuntime m_runtime;
    peers::CTestApplications m_applications;
};

TEST_F(CAEStringProcesses, TextRoundTripsWithAnotherApplication) {
    const auto echo = startListening(m_applications.install("Echo", eventPeerExecutable()), "echo");
    const std::string text = "Grüße aus Köln ✓ 日本語";
    bool ok = false;
    EXPECT_EQ(textOf(CAEString::Send(echo->pid(), kEchoClass, utf8(text), 10.0, &ok)), "echo:" + text);
    EXPECT_TRUE(ok);
    expectException([&] { CAEString::Send(echo->pid(), kEchoClass, utf8("throw"), 10.0, &ok); }, tessik::kinds::kEvent,
                    errAEEventFailed, sendError(errAEEventFailed));
    // One line only: the helper logs neither "throw" nor "log". The answer also shows that it
    // still serves requests after its handler threw.
    EXPECT_EQ(textOf(CAEString::Send(echo->pid(), kEchoClass, utf8("log"), 10.0, &ok)), text + "\n");
    // Starts as true so that a Send that left the flag alone would be noticed. A class without a
    // handler in a listening process gives a null text and false, not an exception.
    bool handled = true;
    EXPECT_TRUE(CAEString::Send(echo->pid(), 0x4e6f6e65, utf8("no such class"), 10.0, &handled).isNull());
    EXPECT_FALSE(handled);
}

TEST_F(CAEStringProcesses, ANeverDispatchingApplicationTimesOutAndCountsAsResponding) {
    const auto silent = startListening(m_applications.install("Silent", eventPeerExecutable()), "silent");
    const auto start = peers::Clock::now();
    expectException([&] { CAEString::Send(silent->pid(), kEchoClass, utf8("hello?"), 1.5, nullptr); },
                    tessik::kinds::kEvent, errAETimeout, sendError(errAETimeout));
    EXPECT_GE(peers::secondsSince(start), 1.5);
    // DoesRespond takes no time-out, so its probe can be shortened only through the scale.
    AESetTimeoutScale(0.01);
    // A serial number carries the process ID in its low half, with 0 in the high half.
    const ProcessSerialNumber process{0, UInt32(silent->pid())};
    EXPECT_TRUE(CAEString::DoesRespond(&process, kEchoClass));
}

TEST_F(CAEStringProcesses, FindResponderProbesOnlyTheSignatureAsked) {
    // Both helpers listen for the same class at the same time, so the signature alone decides
    // which one is found.
    const STestApplication silentApp = m_applications.install("Silent", eventPeerExecutable());
    const STestApplication echoApp = m_applications.install("Echo", eventPeerExecutable());
    const auto silent = startListening(silentApp, "silent");
    const auto echo = startListening(echoApp, "echo");
    // A probe of the silent one would time out (1.2 seconds) and pick it.
    AESetTimeoutScale(0.01);
    ProcessSerialNumber found{0, 0};
    EXPECT_TRUE(CAEString::FindResponder(kEchoClass, &found, echoApp.signature));
    EXPECT_EQ(found.lowLongOfPSN, UInt32(echo->pid()));
    EXPECT_TRUE(CAEString::FindResponder(kEchoClass, &found, silentApp.signature));
    EXPECT_EQ(found.lowLongOfPSN, UInt32(silent->pid()));
    // The 7 marks the value as untouched: a search without a result must leave the caller's serial
    // number as it was.
    found = ProcessSerialNumber{7, 7};
    EXPECT_FALSE(CAEString::FindResponder(0x4e6f6e65, &found, echoApp.signature));
    EXPECT_EQ(found.lowLongOfPSN, 7u);
    EXPECT_TRUE(CAEString::WaitUntilAppResponds(echoApp.signature, kEchoClass, 30.0));
    EXPECT_FALSE(CAEString::WaitUntilAppResponds(echoApp.signature, 0x4e6f6e65, 0.5));
}

TEST_F(CAEStringProcesses, FindResponderNeverPicksTheCallingProcess) {
    const STestApplication finderApp = m_applications.install("Finder", eventPeerExecutable());
    const STestApplication echoApp = m_applications.install("Echo", eventPeerExecutable());
    // The finder has a handler for the class and searches for its own signature, so it would match
    // itself. "none" shows that the calling process is passed over.
    const auto alone = start(finderApp, {"find", hex(finderApp.signature), hex(kEchoClass)});
    EXPECT_EQ(alone->readLine(), "none");
    const auto echo = startListening(echoApp, "echo");
    // The counterpart to the search above: the same program does find another process, so "none"
    // was not the result of a search that never works.
    const auto other = start(finderApp, {"find", hex(echoApp.signature), hex(kEchoClass)});
    EXPECT_EQ(other->readLine(), "found " + std::to_string(echo->pid()));
}

// An event of the echo class with the text, for a launch.
struct SInitialEvent {
    // The event names no target, because the process that will receive it does not exist yet.
    explicit SInitialEvent(const std::string &text) {
        AECreateAppleEvent(kEchoClass, CAEString::kStringEventID, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
        CAEString::AddStringToEvent(&event, utf8(text));
    }
    // The object owns its descriptor; a copy would dispose of the same one twice.
    SInitialEvent(const SInitialEvent &) = delete;
    SInitialEvent &operator=(const SInitialEvent &) = delete;
    ~SInitialEvent() { AEDisposeDesc(&event); }
    AppleEvent event{typeNull, nullptr};
};

TEST_F(CAEStringProcesses, ALaunchDeliversItsInitialEventOnceTheApplicationListens) {
    const STestApplication launched = m_applications.install("Launched", eventPeerExecutable());
    const SInitialEvent initial("opened with this ✓");
    EXPECT_EQ(tessik::ProcessUtilities::LaunchApplicationByBundleID(launched.identifier(), &initial.event), noErr);
    // The launch reports no process ID, so it is looked up here. The check that follows keeps a
    // failed lookup from being used as an address.
    const int pid = peers::CTestApplications::waitForLaunch(launched);
    ASSERT_GT(pid, 0);
    // The log is asked for after the launch has returned. Exactly one line means that the event
    // arrived once, and through the same handler as an ordinary request.
    EXPECT_EQ(textOf(CAEString::Send(pid, kEchoClass, utf8("log"), 10.0, nullptr)), "opened with this ✓\n");
}

TEST_F(CAEStringProcesses, ALaunchWhoseApplicationEndsBeforeListeningSaysSo) {
    // This program ends at once and never makes an endpoint, so the launch has to notice the end
    // of the process.
    const STestApplication quitter = m_applications.install("Quitter", "/bin/true");
    const SInitialEvent initial("never read");
    EXPECT_EQ(tessik::ProcessUtilities::LaunchApplicationByBundleID(quitter.identifier(), &initial.event),
              procNotFound);
}

TEST_F(CAEStringProcesses, APeerOfAnotherUserIsDroppedUnread) {
    if (const std::string why = whyNoOtherUser(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto echo = startListening(m_applications.install("Echo", eventPeerExecutable()), "echo");
    std::vector<std::string> command = kAsAnotherUser;
    command.insert(command.end(), {eventPeerExecutable(), "raw", endpointOf(echo->pid())});
    EXPECT_EQ(CPeerProcess(command).readLine(), "closed");
    // A null text here means an empty log: empty text is sent as no text at all. The other user's
    // "intruder" therefore never reached the handler.
    EXPECT_TRUE(CAEString::Send(echo->pid(), kEchoClass, utf8("log"), 10.0, nullptr).isNull());
    // The same frame from this user is served.
    EXPECT_EQ(CPeerProcess({eventPeerExecutable(), "raw", endpointOf(echo->pid())}).readLine(), "answered");
    // Now "intruder" is logged, so the earlier refusal was due to the user and not to the form of
    // the frame.
    EXPECT_EQ(textOf(CAEString::Send(echo->pid(), kEchoClass, utf8("log"), 10.0, nullptr)), "intruder\n");
}

TEST_F(CAEStringProcesses, AnEndpointOfAnotherUserIsRefused) {
    if (const std::string why = whyNoOtherUser(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string folder;
    // No receiver has run in this test, so the folder is created here; the impostor needs it to
    // exist before it can listen inside it.
    ASSERT_EQ(platform::toolbox::events::openRuntimeFolder(true, folder), noErr);
    // A live process that installs no handler, which leaves its endpoint name free for the
    // impostor. It sleeps far longer than the test needs.
    const CPeerProcess target({"sleep", "60"});
    std::vector<std::string> command = kAsAnotherUser;
    command.insert(command.end(), {eventPeerExecutable(), "impostor", endpointOf(target.pid())});
    CPeerProcess impostor(command);
    ASSERT_EQ(impostor.readLine(), "listening");
    expectException([&] { CAEString::Send(target.pid(), kEchoClass, utf8("secret"), 10.0, nullptr); },
                    tessik::kinds::kEvent, connectionInvalid, sendError(connectionInvalid));
    // The count is printed once the connection has closed. Zero means that the owner was checked
    // before any byte of the request was written.
    EXPECT_EQ(impostor.readLine(), "received 0");
}

} // namespace
