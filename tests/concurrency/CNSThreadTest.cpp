/*
 * Follows a requested priority from the setter to the value that the running thread sees. The
 * worker's one step stores what NSThread reports and then exits; the test waits for the exit
 * before it reads the value, and starts the same object again to see a later request applied.
 */
#include "tessik/concurrency/CNSThread.h"

#include "platform/objc/NSThread.h"

#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

using tessik::CNSThread;

namespace {

// Records the object framework's priority of its thread in its one step.
class CPriorityRecorder : public CNSThread {
  public:
    void runOnce() override {
        m_seen.store(NSThread::threadPriority());
        exit();
    }
    double seen() const { return m_seen.load(); }

  private:
    // Lies outside the 0.0 to 1.0 range of thread priorities, so a step that never ran cannot pass
    // for a result.
    std::atomic<double> m_seen{-1.0};
};

} // namespace

TEST(NSThreadConcurrency, APriorityAskedForTakesEffectAtTheNextStart) {
    tessik::CSharedObjectRef<CPriorityRecorder> worker(new CPriorityRecorder);
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.5);
    worker->setPriority(0.8);
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.8);

    worker->run(0.0);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_DOUBLE_EQ(worker->seen(), 0.8);
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.8);

    // Before the first start the getter already answered with the request. After a run it stays at
    // the value of that run, 0.8, until run() applies 0.3.
    worker->setPriority(0.3); // shows only after the next start
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.8);
    worker->run(0.0);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_DOUBLE_EQ(worker->seen(), 0.3);
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.3);
}

TEST(NSThreadConcurrency, AThreadStartedWithoutARequestReportsTheDefault) {
    tessik::CSharedObjectRef<CPriorityRecorder> worker(new CPriorityRecorder);
    worker->run(0.0);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_DOUBLE_EQ(worker->seen(), 0.5);
    EXPECT_DOUBLE_EQ(worker->getPriority(), 0.5);
    EXPECT_TRUE(NSThread::isMultiThreaded());
}
