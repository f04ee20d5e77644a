/*
 * Checks that a mutex object keeps its locked flag and its POSIX mutex in step, first from one
 * thread and then between threads. The threaded tests capture one shared object by reference and
 * join before they read a plain variable that a thread wrote, so the results need no atomics.
 */
#include "tessik/concurrency/CMutex.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tessik::CMutex;
using tessik::CMutexRef;
using tessik::testing::expectException;

TEST(Mutex, LocksAndUnlocksAndRefusesToUnlockWhatIsNotLocked) {
    CMutexRef mutex(new CMutex);
    EXPECT_TRUE(mutex->isAllocated());
    EXPECT_FALSE(mutex->isLocked());
    expectException([&] { mutex->unlock(); }, tessik::kinds::kParam,
                    "it is not safe to change m_locked if the instance isn't locked!");
    EXPECT_FALSE(mutex->isLocked());

    mutex->lockWithBlocking();
    EXPECT_TRUE(mutex->isLocked());
    mutex->unlock();
    EXPECT_FALSE(mutex->isLocked());
    EXPECT_TRUE(mutex->lockWithoutBlocking());
    EXPECT_TRUE(mutex->isLocked());
    mutex->unlock();
}

TEST(Mutex, FoundFlaggedAsLockedReleasesThePOSIXMutexBeforeThrowing) {
    CMutexRef mutex(new CMutex);
    mutex->lockWithBlocking();
    // With the POSIX mutex free and the flag still set, the next blocking lock gets past the POSIX
    // call and fails on the flag.
    mutex->unlockPOSIXMutex(); // the flag stays set
    expectException([&] { mutex->lockWithBlocking(); }, tessik::kinds::kParam, "mutex cannot be locked already!");
    // The POSIX mutex is free again: a try takes it instead of finding it busy.
    EXPECT_TRUE(mutex->lockWithoutBlocking());
    mutex->unlock();
}

TEST(Mutex, DestroyingALockedMutexUnlocksIt) {
    CMutexRef mutex(new CMutex);
    mutex->lockWithBlocking();
    // Drops the sole reference, so the destructor runs while the lock is held.
    mutex = nullptr; // must neither throw nor report
}

TEST(MutexConcurrency, LockWithoutBlockingFailsAtOnceWhileAnotherThreadHoldsIt) {
    CMutexRef mutex(new CMutex);
    mutex->lockWithBlocking();
    // Starts at the wrong answer, so a thread that never stored its result would fail the check.
    bool whileHeld = true;
    std::thread([&] { whileHeld = mutex->lockWithoutBlocking(); }).join();
    EXPECT_FALSE(whileHeld);
    EXPECT_TRUE(mutex->isLocked());
    mutex->unlock();

    bool whenFree = false;
    std::thread([&] {
        whenFree = mutex->lockWithoutBlocking();
        // Done inside the thread because a POSIX mutex must be unlocked by the thread that locked
        // it.
        mutex->unlock();
    }).join();
    EXPECT_TRUE(whenFree);
}

TEST(MutexConcurrency, ExcludesThreadsFromEachOther) {
    CMutexRef mutex(new CMutex);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    int counter = 0; // guarded only by the mutex
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                mutex->lockWithBlocking();
                // A plain read, add and write: without exclusion two threads could read the same
                // value and lose a count, leaving less than 4 * 20000 = 80000.
                ++counter;
                mutex->unlock();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, kThreads * kRounds);
}
