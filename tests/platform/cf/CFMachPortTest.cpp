#include "platform/cf/CFMachPort.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using tessik::testing::CChildProcess;
using tessik::testing::openDescriptorCount;

// The invalidation callouts one port made: the threads they ran on.
struct Invalidations {
    std::vector<std::thread::id> threads;
};

void recordInvalidation(CFMachPortRef port, void *info) {
    EXPECT_FALSE(CFMachPortIsValid(port));
    static_cast<Invalidations *>(info)->threads.push_back(std::this_thread::get_id());
    CFRunLoopStop(CFRunLoopGetCurrent());
}

// A task name of a live child, given back at the end.
class CFMachPortOfChild : public ::testing::Test {
  protected:
    CFMachPortOfChild() { EXPECT_EQ(task_for_pid(mach_task_self(), m_child.pid(), &m_task), KERN_SUCCESS); }
    ~CFMachPortOfChild() override { mach_port_deallocate(mach_task_self(), m_task); }

    CFMachPortRef create(Invalidations &invalidations, Boolean *shouldFreeInfo) const {
        CFMachPortContext context{0, &invalidations, nullptr, nullptr, nullptr};
        return CFMachPortCreateWithPort(kCFAllocatorDefault, m_task, nullptr, &context, shouldFreeInfo);
    }

    // Adds the port's source to this thread's loop and runs it until the
    // source is invalidated or 10 seconds pass.
    static void runUntilInvalid(CFMachPortRef port) {
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port, 0);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
        CFRelease(source);
        for (int round = 0; round < 20 && CFMachPortIsValid(port); ++round) {
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.5, false);
        }
    }

    CChildProcess m_child;
    mach_port_t m_task = MACH_PORT_NULL;
};

TEST_F(CFMachPortOfChild, TheProcessEndInvalidatesThePortOnceOnTheLoopsThread) {
    // Ended and reaped, or only ended: both count.
    for (const bool reap : {true, false}) {
        CChildProcess child;
        mach_port_t task = MACH_PORT_NULL;
        ASSERT_EQ(task_for_pid(mach_task_self(), child.pid(), &task), KERN_SUCCESS);
        Invalidations invalidations;
        CFMachPortContext context{0, &invalidations, nullptr, nullptr, nullptr};
        CFMachPortRef port = CFMachPortCreateWithPort(kCFAllocatorDefault, task, nullptr, &context, nullptr);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(CFMachPortGetPort(port), task);
        CFMachPortSetInvalidationCallBack(port, recordInvalidation);
        // The port waits on its own descriptor: giving the name back does
        // not disturb it.
        EXPECT_EQ(mach_port_deallocate(mach_task_self(), task), KERN_SUCCESS);
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunFinished);
        child.kill();
        if (reap) {
            child.reap();
        }
        runUntilInvalid(port);
        EXPECT_EQ(invalidations.threads, std::vector<std::thread::id>{std::this_thread::get_id()}) << reap;
        CFMachPortInvalidate(port);
        EXPECT_EQ(invalidations.threads.size(), 1U) << reap;
        // The source went with the port.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunFinished);
        CFRelease(port);
    }
}

TEST_F(CFMachPortOfChild, ALivingPortIsReturnedForItsNameUntilInvalidated) {
    Invalidations first;
    Invalidations second;
    Boolean shouldFreeInfo = true;
    CFMachPortRef port = create(first, &shouldFreeInfo);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(shouldFreeInfo);
    CFMachPortSetInvalidationCallBack(port, recordInvalidation);
    CFMachPortRef again = create(second, &shouldFreeInfo);
    EXPECT_EQ(again, port);
    EXPECT_TRUE(shouldFreeInfo);
    EXPECT_EQ(CFGetRetainCount(port), 2);
    CFRelease(again);
    // Invalidation calls the callout on the caller's thread, once, and the
    // name is free for a new object.
    CFMachPortInvalidate(port);
    CFMachPortInvalidate(port);
    EXPECT_EQ(first.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    CFMachPortRef fresh = create(second, &shouldFreeInfo);
    EXPECT_NE(fresh, nullptr);
    EXPECT_FALSE(shouldFreeInfo);
    CFRelease(fresh);
    CFRelease(port);
    EXPECT_TRUE(second.threads.empty());
}

TEST_F(CFMachPortOfChild, AClearedCalloutIsNotCalledAndTheLastReleaseClosesTheDescriptor) {
    // The loop's own descriptor is made with the loop.
    CFRunLoopGetCurrent();
    const int before = openDescriptorCount();
    Invalidations invalidations;
    CFMachPortRef port = create(invalidations, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(openDescriptorCount(), before + 1);
    CFMachPortSetInvalidationCallBack(port, recordInvalidation);
    CFMachPortSetInvalidationCallBack(port, nullptr);
    m_child.kill();
    runUntilInvalid(port);
    EXPECT_FALSE(CFMachPortIsValid(port));
    EXPECT_TRUE(invalidations.threads.empty());
    CFRelease(port);
    EXPECT_EQ(openDescriptorCount(), before);

    // A valid port's last release invalidates it quietly.
    Invalidations other;
    CFMachPortRef quiet = create(other, nullptr);
    ASSERT_NE(quiet, nullptr);
    CFMachPortSetInvalidationCallBack(quiet, recordInvalidation);
    CFRelease(quiet);
    EXPECT_TRUE(other.threads.empty());
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(CFMachPort, OnlyLiveTaskNamesMakeAPort) {
    mach_port_t receive = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &receive), KERN_SUCCESS);
    for (const mach_port_t name : {receive, mach_port_t(MACH_PORT_NULL)}) {
        Boolean shouldFreeInfo = false;
        EXPECT_EQ(CFMachPortCreateWithPort(kCFAllocatorDefault, name, nullptr, nullptr, &shouldFreeInfo), nullptr);
        EXPECT_TRUE(shouldFreeInfo);
    }
    mach_port_destroy(mach_task_self(), receive);
}

} // namespace
