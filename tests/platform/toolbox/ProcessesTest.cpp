/*
 * Exercises the process calls against real processes: the test's own id, an installed test
 * application that is launched and then looked up, and the run loop served by RunCurrentEventLoop.
 * A process serial number here carries the process id in its low word and 0 in its high word, and
 * the checks build and compare numbers on that basis.
 */
#include "platform/toolbox/Processes.h"

#include "platform/cf/CFRunLoop.h"

#include "tests/peers/TestApplications.h"
#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using peers::CTestApplications;
using peers::STestApplication;

namespace {

std::vector<UInt32> applicationsListed() {
    std::vector<UInt32> pids;
    // Starting from kNoProcess asks for the first application. Each result is passed back in to
    // get the next, until a call returns something other than noErr.
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
        EXPECT_EQ(psn.highLongOfPSN, 0u);
        pids.push_back(psn.lowLongOfPSN);
    }
    return pids;
}

TEST(Processes, CurrentProcessCarriesOurId) {
    // Filled with 9s so that a field left unwritten would show.
    ProcessSerialNumber psn{9, 9};
    EXPECT_EQ(GetCurrentProcess(&psn), noErr);
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    EXPECT_EQ(psn.lowLongOfPSN, UInt32(getpid()));
    EXPECT_EQ(GetCurrentProcess(nullptr), paramErr);
    EXPECT_EQ(GetNextProcess(nullptr), paramErr);
}

TEST(Processes, ApplicationsAreListedWithTheirSignature) {
    CTestApplications applications;
    const STestApplication peer = applications.install("Peer");
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8 *>(peer.bundlePath.c_str()), CFIndex(peer.bundlePath.size()), true);
    ASSERT_EQ(LSOpenCFURLRef(url, nullptr), noErr);
    CFRelease(url);
    const int pid = CTestApplications::waitForLaunch(peer);

    const std::vector<UInt32> listed = applicationsListed();
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), UInt32(pid)), 1);
    // The test program runs but is not listed as an application, and asking for its information
    // below gives procNotFound too.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), UInt32(getpid())), 0);

    const ProcessSerialNumber psn{0, UInt32(pid)};
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    EXPECT_EQ(GetProcessInformation(&psn, &info), noErr);
    EXPECT_EQ(info.processSignature, peer.signature);
    EXPECT_EQ(info.processNumber.lowLongOfPSN, UInt32(pid));

    ProcessInfoRec shortRecord{};
    // The caller states the size of its record, and one of 60 bytes is refused.
    shortRecord.processInfoLength = 60;
    EXPECT_EQ(GetProcessInformation(&psn, &shortRecord), paramErr);
    const ProcessSerialNumber self{0, UInt32(getpid())};
    EXPECT_EQ(GetProcessInformation(&self, &info), procNotFound);
    const ProcessSerialNumber high{1, UInt32(pid)};
    EXPECT_EQ(GetProcessInformation(&high, &info), procNotFound);
    ProcessSerialNumber past{0, UInt32(pid)};
    // Walks on from the application to the end of the list. The number left by the failed call
    // must fail in the same way when it is used again.
    while (GetNextProcess(&past) == noErr) {
    }
    EXPECT_EQ(GetNextProcess(&past), procNotFound);
}

void countFiring(CFRunLoopTimerRef, void *info) { ++*static_cast<int *>(info); }

TEST(Processes, RunCurrentEventLoopServesTheRunLoop) {
    int fired = 0;
    // The context hands the timer the address of fired, which countFiring increments. The interval
    // of 0.0 makes the timer fire once, about 0.1 s into the run.
    CFRunLoopTimerContext context{0, &fired, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 0.1, 0.0, 0, 0, countFiring, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopCommonModes);
    const auto start = peers::Clock::now();
    EXPECT_EQ(RunCurrentEventLoop(0.4), noErr);
    // The call must last its full time although the timer fired early. The bound is a little under
    // 0.4 to allow for clock differences.
    EXPECT_GE(peers::secondsSince(start), 0.35);
    EXPECT_EQ(fired, 1);
    CFRelease(timer);
    // With nothing to serve it still waits.
    const auto idle = peers::Clock::now();
    EXPECT_EQ(RunCurrentEventLoop(0.2), noErr);
    EXPECT_GE(peers::secondsSince(idle), 0.15);
}

} // namespace
