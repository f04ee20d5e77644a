/*
 * Checks how a pthread-based worker maps its priority to the nice value of its thread, and how one
 * worker object can be started several times. Each start is followed by a wait for the thread's
 * exit, because a running worker refuses a new start with a priority. The last test needs a
 * process of its own, as the switch it looks for happens once per process.
 */
#include "tessik/concurrency/CPThread.h"

#include "platform/objc/NSThread.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/concurrency/Workers.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

using concurrency_test::CStepWorker;
using tessik::CPThread;
using tessik::testing::expectException;

namespace {

// On Linux the nice value belongs to the thread, so passing the thread id reads this thread's
// value alone.
int niceOfThisThread() { return getpriority(PRIO_PROCESS, id_t(gettid())); }

// A worker that records its thread's nice value in its one step.
class CNiceRecorder : public CPThread {
  public:
    void runOnce() override {
        m_nice.store(niceOfThisThread());
        exit();
    }
    int recordedNice() const { return m_nice.load(); }

  private:
    // Outside the nice range of -20 to 19, so it shows that no step has run.
    std::atomic<int> m_nice{-100};
};

} // namespace

TEST(PThreadConcurrency, RunWithPriorityMovesThePriorityByTheDeltaEachTime) {
    const int base = niceOfThisThread();
    // Nice values stop at 19, and the two moves below need four steps of room: a base of 15 runs,
    // a base of 16 is skipped.
    if (base + 4 > 19) {
        GTEST_SKIP() << "the test process is already at nice " << base;
    }
    auto *raw = new CNiceRecorder;
    tessik::CSharedObjectRef<CNiceRecorder> worker(raw);
    const int start = worker->getPriority();
    EXPECT_EQ(start, 0);

    worker->runWithPriority(0.0, 0);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_EQ(worker->getPriority(), start);
    EXPECT_EQ(worker->recordedNice(), base);

    // A lower priority is a higher nice value, so -2 gives base + 2. Raising the nice value needs
    // no privilege.
    worker->runWithPriority(0.0, -2);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_EQ(worker->getPriority(), start - 2);
    EXPECT_EQ(worker->recordedNice(), base + 2);

    // The delta counts from where the last run left the worker: 0 - 2 - 2 = -4, and the new thread
    // runs at base + 4.
    worker->runWithPriority(0.0, -2);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_EQ(worker->getPriority(), start - 4);
    EXPECT_EQ(worker->recordedNice(), base + 4);
    EXPECT_EQ(niceOfThisThread(), base);
}

TEST(PThreadConcurrency, RunWithPriorityRefusesARunningWorker) {
    concurrency_test::CLatch latch;
    // The step blocks on the latch, which keeps the worker running while the refused call is made.
    // The latch is declared first so that it outlives the worker that uses it.
    tessik::CSharedObjectRef<CStepWorker> worker(new CStepWorker([&](CStepWorker &) { latch.wait(); }));
    worker->run(0.0);
    expectException([&] { worker->runWithPriority(0.0, -2); }, tessik::kinds::kParam, "thread is running = 1");
    // The refused call must not have applied its delta of -2.
    EXPECT_EQ(worker->getPriority(), 0);
    latch.release();
    worker->sleepUntilThreadExits(true, 1000);
}

TEST(PThreadConcurrency, AStoppedWorkerRunsAgainOnANewThread) {
    auto *raw = new CStepWorker([](CStepWorker &self) { self.exit(); });
    tessik::CSharedObjectRef<CStepWorker> worker(raw);
    for (int run = 1; run <= 3; ++run) {
        worker->run(0.0);
        worker->sleepUntilThreadExits(false, 100);
        EXPECT_EQ(raw->steps(), run);
    }
}

// A fresh process (the death-test child) starts single-threaded in the
// object framework's eyes; the first worker switches it.
TEST(PThreadDeathTest, TheFirstWorkerMakesTheObjectFrameworkMultithreaded) {
    // The threadsafe style executes the test binary again for the child. A plain fork would
    // inherit whatever state earlier tests had given the object framework.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = NSThread::isMultiThreaded();
            tessik::CSharedObjectRef<CPThread> first(new CPThread);
            const bool after = NSThread::isMultiThreaded();
            tessik::CSharedObjectRef<CPThread> second(new CPThread);
            std::exit(!before && after && NSThread::isMultiThreaded() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
