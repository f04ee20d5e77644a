/*
 * Runs a method on a detached thread and checks, from the starting thread, what the worker
 * recorded. The worker fills plain fields and sets an atomic flag last; the test polls that flag
 * before it reads them, so no other lock is needed.
 */
#include "platform/objc/NSThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Records what its thread saw, then lets the test go on.
class CTarget : public NSObject {
  public:
    void work(NSObject *argument) {
        m_argument = argument;
        m_priority = NSThread::threadPriority();
        // 1.5 must be refused, and 0.9 must be accepted and read back unchanged.
        m_refused = !NSThread::setThreadPriority(1.5);
        m_changed = NSThread::setThreadPriority(0.9) && NSThread::threadPriority() == 0.9;
        m_done.store(true);
    }

    NSObject *m_argument = nullptr;
    double m_priority = -1.0;
    bool m_refused = false;
    bool m_changed = false;
    std::atomic<bool> m_done{false};
};

} // namespace

TEST(NSThreadStandInConcurrency, RunsTheSelectorOnADetachedThreadHoldingItsObjects) {
    auto *target = new CTarget;
    auto *argument = new NSObject;
    NSThread::detachNewThreadSelector(&CTarget::work, target, argument);
    EXPECT_TRUE(NSThread::isMultiThreaded());
    while (!target->m_done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(target->m_argument, argument);
    EXPECT_DOUBLE_EQ(target->m_priority, 0.5);
    EXPECT_TRUE(target->m_refused);
    EXPECT_TRUE(target->m_changed);
    EXPECT_DOUBLE_EQ(NSThread::threadPriority(), 0.5); // per thread
    // The thread gives back its references when the method returns.
    while (target->retainCount() > 1 || argument->retainCount() > 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both counts have fallen to the test's own reference, so these releases no longer overlap
    // with the thread's.
    target->release();
    argument->release();
}
