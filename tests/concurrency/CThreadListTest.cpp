/*
 * Exercises a list of worker references with real threads: adding, counting, removing, purging
 * stopped workers, and a monitor that purges at an interval. A latch holds a worker inside its
 * step, so a test decides when that worker becomes purgeable, while a helper hands out workers
 * that have already stopped. Reference counts show what the list still holds. One worker type uses
 * its own destructor as a probe: it calls back into the list from a second thread while purge is
 * dropping it.
 */
#include "tessik/concurrency/CThreadList.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/concurrency/Workers.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using concurrency_test::CLatch;
using concurrency_test::CStepWorker;
using concurrency_test::waitUntil;
using tessik::CThreadList;
using tessik::CThreadRef;
using tessik::testing::expectException;

namespace {

// A worker that blocks in its step until released, then stops.
CThreadRef runningWorker(CLatch &latch) {
    // The step keeps a reference to the latch, so the latch must outlive the worker's run. Calling
    // exit from inside the step ends the loop after that single step.
    CThreadRef worker(new CStepWorker([&latch](CStepWorker &self) {
        latch.wait();
        self.exit();
    }));
    worker->run(0.0);
    return worker;
}

CThreadRef stoppedWorker() {
    CThreadRef worker(new CStepWorker([](CStepWorker &self) { self.exit(); }));
    worker->run(0.0);
    worker->sleepUntilThreadExits(false, 100);
    return worker;
}

// A worker whose destructor asks its list for the count from another thread
// and notes whether the answer came (it cannot while purge holds the mutex).
class CListReader : public CStepWorker {
  public:
    CListReader(CThreadList &list, std::promise<bool> &countedInTime, std::shared_future<void> &readerDone)
        : m_list(list), m_countedInTime(countedInTime), m_readerDone(readerDone) {}
    ~CListReader() override {
        // The promise is shared because the detached thread may still need it after this
        // destructor has given up waiting. For the same reason the thread gets a plain list
        // pointer and not `this`.
        auto answered = std::make_shared<std::promise<void>>();
        auto answer = answered->get_future();
        CThreadList *list = &m_list;
        std::thread([list, answered] {
            list->count();
            answered->set_value();
        }).detach();
        // Stored before the result is published, so a test that has received the result can read
        // this future without a race.
        m_readerDone = answer.share();
        m_countedInTime.set_value(m_readerDone.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    }

  private:
    CThreadList &m_list;
    std::promise<bool> &m_countedInTime;
    std::shared_future<void> &m_readerDone;
};

} // namespace

TEST(ThreadList, CountsAddsDuplicatesAndRemovesEveryEntryOfAWorker) {
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    EXPECT_EQ(list->count(), 0);
    CThreadRef worker(new CStepWorker);
    CThreadRef other(new CStepWorker);
    list->add(worker);
    list->add(other);
    list->add(worker);
    EXPECT_EQ(list->count(), 3);
    // One reference is the local variable and two are the list's entries. Removing the worker
    // drops both entries, which leaves 1.
    EXPECT_EQ(worker->CountReferences(), 3);
    list->remove(worker);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(worker->CountReferences(), 1);
    list->remove(worker); // not there: no error
    list->remove(other);
    EXPECT_EQ(list->count(), 0);
    list->stopMonitoring(); // no monitor: nothing happens
    EXPECT_FALSE(list->isMonitoring());
}

TEST(ThreadListConcurrency, PurgeDropsStoppedAndUnstartedWorkersOnly) {
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    CLatch latch;
    CThreadRef running = runningWorker(latch);
    list->add(stoppedWorker());
    list->add(running);
    list->add(CThreadRef(new CStepWorker)); // never started
    list->purge();
    EXPECT_EQ(list->count(), 1);
    // The local variable and the surviving list entry make 2.
    EXPECT_EQ(running->CountReferences(), 2);
    latch.release();
    running->sleepUntilThreadExits(true, 100);
    list->purge();
    EXPECT_EQ(list->count(), 0);
}

TEST(ThreadListConcurrency, PurgeStopsAtANullEntry) {
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    list->add(stoppedWorker());
    list->add(CThreadRef());
    list->add(stoppedWorker());
    expectException([&] { list->purge(); }, tessik::kinds::kParam,
                    "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    // Only the first worker was dropped before the null entry threw: 3 - 1 = 2, the null entry and
    // the worker behind it.
    EXPECT_EQ(list->count(), 2); // the mutex was released on the way out
}

TEST(ThreadListConcurrency, PurgeDropsReferencesAfterReleasingItsMutex) {
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    std::promise<bool> countedInTime;
    std::shared_future<void> readerDone;
    {
        // The inner scope ends the test's own reference, so the list holds the last one when purge
        // runs.
        CThreadRef reader(new CListReader(*list, countedInTime, readerDone));
        list->add(reader);
    }
    list->purge(); // drops the last reference: the destructor asks for the count
    EXPECT_TRUE(countedInTime.get_future().get());
    // The detached thread must be finished with the list before the list is destroyed at the end
    // of the test.
    readerDone.wait();
}

TEST(ThreadListConcurrency, TheMonitorPurgesStoppedWorkersAtItsInterval) {
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    list->startMonitoring(0.5);
    EXPECT_TRUE(list->isMonitoring());
    list->startMonitoring(60.0); // running: keeps its interval
    CLatch latch;
    list->add(runningWorker(latch));
    list->add(runningWorker(latch));
    EXPECT_EQ(list->count(), 2);
    latch.release();
    EXPECT_TRUE(waitUntil([&] { return list->count() == 0; }));
    list->stopMonitoring();
    EXPECT_FALSE(list->isMonitoring());
    list->add(stoppedWorker());
    list->startMonitoring(0.0); // a new monitor
    EXPECT_TRUE(list->isMonitoring());
    EXPECT_TRUE(waitUntil([&] { return list->count() == 0; }));
    list->stopMonitoring();
}

TEST(ThreadListConcurrency, OwnersAndTheMonitorShareTheListSafely) {
    // The monitor purges back to back while owners add, count and remove;
    // destroying the list stops the monitor before the list goes.
    tessik::CSharedObjectRef<CThreadList> list(new CThreadList);
    list->startMonitoring(0.0);
    CLatch latch;
    CThreadRef running = runningWorker(latch);
    std::vector<std::thread> owners;
    for (int t = 0; t < 3; ++t) {
        owners.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // Remove takes out every entry of the shared worker, including those another owner
                // has just added, so an owner may find none left. Each owner removes after its
                // last add, so no entry of the running worker survives the joins, and the monitor
                // clears the stopped ones.
                list->add(running);
                list->add(stoppedWorker());
                list->count();
                list->remove(running);
            }
        });
    }
    for (auto &owner : owners) {
        owner.join();
    }
    EXPECT_TRUE(waitUntil([&] { return list->count() == 0; }));
    // The worker is still blocked in its step here, kept alive by the local reference, and is
    // released only after the list is gone.
    list = nullptr;
    latch.release();
    running->sleepUntilThreadExits(true, 100);
}
