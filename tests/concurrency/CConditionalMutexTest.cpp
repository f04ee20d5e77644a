/*
 * Tests a mutex that carries an integer and lets threads wait until the lock is free and the
 * integer meets a condition. Taking the lock leaves the value alone; a release can keep, set,
 * raise or lower it and wakes waiters, one or all depending on the constructor's second argument.
 * The lock is logical: it is a state of the object and not of a thread, so any thread may release
 * it. The cases cover immediate and delayed locking, handing over between threads, misuse,
 * time-outs and the deadline computed for them.
 */
#include "tessik/concurrency/CConditionalMutex.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/time.h>
#include <thread>
#include <vector>

using concurrency_test::waitUntil;
using tessik::CConditionalMutex;
using tessik::CConditionalMutexRef;
using tessik::testing::expectException;
using Kind = tessik::CConditionalMutex::EConditionKind;

namespace {

// One condition, with values of the condition value that meet it and values
// that do not.
struct ConditionCase {
    // The kind compares the mutex's value with given, value first: kConditionGreaterThan with 5 is
    // met by 6.
    Kind kind;
    int given;
    std::vector<int> meeting;
    std::vector<int> failing;
};

// The first meeting value is also the one released to wake a waiter. kConditionNone has no failing
// values, so the waiting test has nothing to run for it.
const ConditionCase kConditionCases[] = {
    {CConditionalMutex::kConditionNone, 5, {-1, 0, 5}, {}},
    {CConditionalMutex::kConditionEqualTo, 5, {5}, {4, 6}},
    {CConditionalMutex::kConditionNotEqualTo, 5, {4, 6}, {5}},
    {CConditionalMutex::kConditionGreaterThan, 5, {6}, {4, 5}},
    {CConditionalMutex::kConditionLessThan, 5, {4, -7}, {5, 6}},
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes mutex hold value, through the logical lock like any holder.
void setValue(CConditionalMutex &mutex, int value) {
    // The lock must be free at this moment, since the try does not wait. If it is held, the ASSERT
    // leaves the helper and the value stays as it was.
    ASSERT_TRUE(mutex.lockWithoutBlocking());
    mutex.unlockAndSetValue(value);
}

// The parameter goes to the mutex as its second constructor argument, so each test here runs with
// a release waking one waiter and with it waking all.
class ConditionalMutexConcurrency : public testing::TestWithParam<bool> {};

} // namespace

TEST(ConditionalMutex, EveryKindTakesTheLockAtOnceWhenItsConditionHolds) {
    for (const auto &condition : kConditionCases) {
        for (int value : condition.meeting) {
            CConditionalMutexRef mutex(new CConditionalMutex(value, true));
            mutex->conditionalLock(condition.given, condition.kind);
            EXPECT_TRUE(mutex->isLocked()) << "kind " << condition.kind << " value " << value;
            // The value may be read only while the lock is held, so this check comes before the
            // unlock.
            EXPECT_EQ(mutex->getConditionalValue(), value);
            mutex->unlock();
            EXPECT_FALSE(mutex->isLocked());
        }
    }
}

TEST_P(ConditionalMutexConcurrency, EveryKindWaitsUntilAReleaseMeetsItsCondition) {
    for (const auto &condition : kConditionCases) {
        for (int value : condition.failing) {
            CConditionalMutexRef mutex(new CConditionalMutex(value, GetParam()));
            std::atomic<bool> taken{false};
            std::thread waiter([&] {
                mutex->conditionalLock(condition.given, condition.kind);
                taken.store(true);
            });
            // A release that keeps the failing value wakes nobody for good.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // A waiter woken by this release has to test its condition again and go back to
            // waiting.
            setValue(*mutex, value);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // The pauses give the waiter time to start and to be woken. Were it slower, this check
            // would pass without proving anything, but it would not fail wrongly.
            EXPECT_FALSE(taken.load()) << "kind " << condition.kind << " value " << value;
            setValue(*mutex, condition.meeting.front());
            waiter.join();
            EXPECT_TRUE(taken.load());
            EXPECT_TRUE(mutex->isLocked());
            EXPECT_EQ(mutex->getConditionalValue(), condition.meeting.front());
            mutex->unlock();
        }
    }
}

TEST_P(ConditionalMutexConcurrency, AMetConditionStillWaitsForTheLogicalLock) {
    CConditionalMutexRef mutex(new CConditionalMutex(1, GetParam()));
    // The value is 1 from the start, so the waiter's condition holds and the lock alone keeps it
    // out. The plain unlock below keeps the 1 and lets it through.
    mutex->lockWithBlocking();
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        mutex->lockWhenValueSet(1);
        taken.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(taken.load());
    EXPECT_FALSE(mutex->lockWithoutBlocking());
    mutex->unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
    mutex->unlock();
}

TEST_P(ConditionalMutexConcurrency, HandsTheLockOverBetweenThreadsAndAnyThreadMayRelease) {
    // The copy engine's pattern: each side waits for its value and hands over.
    CConditionalMutexRef mutex(new CConditionalMutex(0, GetParam()));
    constexpr int kRounds = 2000;
    // A plain int is enough, as both threads change it only between taking the lock and releasing
    // it.
    int handedOver = 0; // guarded by the logical lock
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            mutex->lockWhenValueSet(1);
            ++handedOver;
            mutex->unlockAndSetValue(0);
        }
    });
    // The value starts at 0, so this side goes first and leaves 1; the other side takes it at 1
    // and leaves 0. Each side adds 2000, giving 4000, and a lost wake-up would make the test hang.
    for (int i = 0; i < kRounds; ++i) {
        mutex->lockWhenValueSet(0);
        ++handedOver;
        mutex->unlockAndSetValue(1);
    }
    other.join();
    EXPECT_EQ(handedOver, 2 * kRounds);

    mutex->lockWithBlocking();
    // Locked by this thread and released by another. The join makes sure the release is over
    // before the check.
    std::thread([&] { mutex->unlockAndIncValue(); }).join();
    EXPECT_FALSE(mutex->isLocked());
}

TEST_P(ConditionalMutexConcurrency, TwoWaitersOfOneKindBothGetTheLockInTurn) {
    CConditionalMutexRef mutex(new CConditionalMutex(0, GetParam()));
    std::atomic<int> served{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            mutex->lockWhenValueSet(1);
            served.fetch_add(1);
            mutex->unlock(); // keeps 1, wakes the next
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One release must serve both waiters. If it wakes just one, that waiter's own unlock has to
    // wake the second.
    setValue(*mutex, 1);
    for (auto &waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(served.load(), 2);
}

// The suite runs with false, named One, and with true, named All.
INSTANTIATE_TEST_SUITE_P(Broadcast, ConditionalMutexConcurrency, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "All" : "One"; });

TEST(ConditionalMutexConcurrency, BroadcastWakesTheWaiterWhoseConditionNowHolds) {
    // Waking all matters here, since the two waiters want different values. A single wake-up could
    // go to the one waiting for 1, which would sleep again while the other was never told.
    CConditionalMutexRef mutex(new CConditionalMutex(0, true));
    std::atomic<int> firstServed{0};
    auto waitFor = [&](int value) {
        mutex->lockWhenValueSet(value);
        int none = 0;
        // Stores the value only while firstServed is still 0, so the first to be served stays
        // recorded. A failed exchange overwrites none, which is why it is a fresh local.
        firstServed.compare_exchange_strong(none, value);
        mutex->unlock();
    };
    std::thread forOne(waitFor, 1);
    std::thread forTwo(waitFor, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    setValue(*mutex, 2);
    forTwo.join();
    EXPECT_EQ(firstServed.load(), 2);
    // The join above guarantees that the other waiter has released the lock, which setValue needs
    // because it does not wait.
    setValue(*mutex, 1);
    forOne.join();
}

TEST(ConditionalMutex, ReleasesChangeTheValueWithoutBounds) {
    CConditionalMutexRef mutex(new CConditionalMutex(0, false));
    mutex->lockWithBlocking();
    mutex->unlockAndDecValue();
    mutex->lockWithBlocking();
    EXPECT_EQ(mutex->getConditionalValue(), -1);
    mutex->unlockAndSetValue(std::numeric_limits<int>::max());
    mutex->lockWithBlocking();
    // Raising the largest int wraps round to the smallest, and the next raise gives the smallest
    // plus 1.
    mutex->unlockAndIncValue();
    mutex->lockWithBlocking();
    EXPECT_EQ(mutex->getConditionalValue(), std::numeric_limits<int>::min());
    mutex->unlockAndIncValue();
    ASSERT_TRUE(mutex->lockWithoutBlocking());
    EXPECT_FALSE(mutex->lockWithoutBlocking());
    EXPECT_EQ(mutex->getConditionalValue(), std::numeric_limits<int>::min() + 1);
    mutex->unlock();
}

TEST(ConditionalMutex, MisuseThrowsAndChangesNothing) {
    CConditionalMutexRef mutex(new CConditionalMutex(3, false));
    // The three releases share one signature, so a loop over member pointers covers them;
    // unlockAndSetValue takes an argument and is tried apart.
    for (auto release :
         {&CConditionalMutex::unlock, &CConditionalMutex::unlockAndIncValue, &CConditionalMutex::unlockAndDecValue}) {
        expectException([&] { (mutex.get()->*release)(); }, tessik::kinds::kParam,
                        "it is not safe to change m_locked if the instance isn't locked!");
    }
    expectException([&] { mutex->unlockAndSetValue(9); }, tessik::kinds::kParam,
                    "it is not safe to change m_locked if the instance isn't locked!");
    expectException([&] { mutex->getConditionalValue(); }, tessik::kinds::kParam,
                    "it is not safe to access m_conditionValue if we're not locked!");
    expectException([&] { mutex->conditionalLock(0, Kind(5)); }, tessik::kinds::kParam,
                    "condition kind must be between 0 and 4 (5)");
    mutex->lockWithBlocking();
    // Still the 3 it was built with: none of the refused releases changed the value, nor did the
    // refused set to 9.
    EXPECT_EQ(mutex->getConditionalValue(), 3);
    mutex->unlock();
}

TEST(ConditionalMutex, TimedLockWithoutTimeAnswersAtOnce) {
    CConditionalMutexRef mutex(new CConditionalMutex(7, false));
    // The value is 7, so waiting for 8 cannot succeed. Zero and negative time-outs still make one
    // attempt, as the lock taken for 7 below shows.
    EXPECT_FALSE(mutex->lockWithTimeoutWhenValueSet(8, 0.0));
    EXPECT_FALSE(mutex->lockWithTimeoutWhenValueSet(8, -3.5));
    EXPECT_FALSE(mutex->isLocked());
    EXPECT_TRUE(mutex->lockWithTimeoutWhenValueSet(7, 0.0));
    EXPECT_TRUE(mutex->isLocked());
    EXPECT_FALSE(mutex->lockWithTimeoutWhenValueSet(7, 0.0)); // held
    mutex->unlock();
    // Refused although the lock is free and the value matches, so the time-out is checked even
    // when no waiting would be needed.
    expectException([&] { mutex->lockWithTimeoutWhenValueSet(7, std::nan("")); }, tessik::kinds::kParam,
                    "seconds is not a number");
}

TEST(ConditionalMutexConcurrency, TimedLockGivesUpAtItsDeadline) {
    CConditionalMutexRef mutex(new CConditionalMutex(0, false));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex->lockWithTimeoutWhenValueSet(1, 0.2));
    // The deadline lies on the wall clock while this is measured on the steady clock, so 0.05
    // seconds of difference are allowed.
    EXPECT_GE(secondsSince(start), 0.15);
    EXPECT_FALSE(mutex->isLocked());
}

TEST(ConditionalMutexConcurrency, TimedLockTakesTheLockWhenTheValueArrivesInTime) {
    // Huge time-outs wait like any other instead of failing at once.
    for (double seconds : {30.0, 1e12, 1e300, std::numeric_limits<double>::infinity()}) {
        CConditionalMutexRef mutex(new CConditionalMutex(0, false));
        // Releases with the wanted value after about 20 ms, far inside even the shortest time-out,
        // so a false answer would mean the time-out was mishandled.
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            setValue(*mutex, 1);
        });
        EXPECT_TRUE(mutex->lockWithTimeoutWhenValueSet(1, seconds)) << seconds;
        setter.join();
        EXPECT_TRUE(mutex->isLocked());
        EXPECT_EQ(mutex->getConditionalValue(), 1);
        mutex->unlock();
    }
}

TEST(ConditionalMutex, DeadlineIsTheWallClockPlusTheTimeout) {
    timeval before;
    gettimeofday(&before, nullptr);
    timespec deadline;
    CConditionalMutex::calculateTimeoutAsTimeSpec(2.5, &deadline);
    // Joins seconds, nanoseconds and microseconds into one difference. From 100 s and 900000 µs to
    // 103 s and 400000000 ns it is 3 + 0.4 - 0.9 = 2.5.
    const double fromBefore = double(deadline.tv_sec - before.tv_sec) + deadline.tv_nsec / 1e9 - before.tv_usec / 1e6;
    EXPECT_GE(fromBefore, 2.5);
    // Leaves one second for a slow run between the two clock readings.
    EXPECT_LT(fromBefore, 3.5);
    // The nanoseconds must stay within 0 to 999999999: fractions close to a whole second have to
    // carry over, negative time-outs must not leave a negative part, and huge ones must not
    // overflow.
    for (double seconds : {0.9999999, 0.0000004, 1e300, -1e300, 12345.678}) {
        CConditionalMutex::calculateTimeoutAsTimeSpec(seconds, &deadline);
        EXPECT_GE(deadline.tv_nsec, 0) << seconds;
        EXPECT_LT(deadline.tv_nsec, 1000000000) << seconds;
    }
    CConditionalMutex::calculateTimeoutAsTimeSpec(1e300, &deadline);
    EXPECT_GT(deadline.tv_sec, before.tv_sec + time_t(1e14));
    CConditionalMutex::calculateTimeoutAsTimeSpec(-1e300, &deadline);
    EXPECT_LT(deadline.tv_sec, before.tv_sec);
}

TEST(ConditionalMutexConcurrency, DestroyingAHeldLogicalLockLeavesThePOSIXMutexAlone) {
    // Under ThreadSanitizer an unlock of the free POSIX mutex is reported.
    CConditionalMutexRef mutex(new CConditionalMutex(0, true));
    // The thread ends without unlocking, yet the logical lock stays held because it is not tied to
    // the thread.
    std::thread([&] { mutex->lockWithBlocking(); }).join();
    // Drops the only reference, so the mutex is destroyed while logically locked.
    mutex = nullptr;
}
