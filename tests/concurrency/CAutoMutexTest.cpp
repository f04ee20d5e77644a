/*
 * Tests a scoped guard that locks a mutex when built or when asked, and unlocks it at scope end
 * only if it took the lock itself. The guard works on the caller's own reference variable, so
 * rebinding it through the guard changes that variable, and a null one is noticed at the attempt
 * to lock.
 */
#include "tessik/concurrency/CAutoMutex.h"

#include "tessik/concurrency/CConditionalMutex.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

using tessik::CAutoMutex;
using tessik::CConditionalMutex;
using tessik::CConditionalMutexRef;
using tessik::CMutex;
using tessik::CMutexRef;
using tessik::testing::expectException;

TEST(AutoMutex, LocksOnRequestAndReleasesOnlyWhatItLocked) {
    CMutexRef mutex(new CMutex);
    {
        CAutoMutex guard(mutex, CAutoMutex::kLockNow);
        EXPECT_TRUE(mutex->isLocked());
        // Asking a guard that already holds the lock throws in both forms, and the mutex stays
        // locked.
        expectException([&] { guard.lockWithBlocking(); }, tessik::kinds::kParam,
                        "mutex is already locked through CAutoMutex!");
        expectException([&] { guard.lockWithoutBlocking(); }, tessik::kinds::kParam,
                        "mutex is already locked through CAutoMutex!");
        EXPECT_TRUE(mutex->isLocked());
    }
    EXPECT_FALSE(mutex->isLocked());

    // Locked outside the guard, so the guard built with option value 2 must leave it locked at
    // scope end.
    mutex->lockWithBlocking();
    { CAutoMutex idle(mutex, CAutoMutex::AutoMutexOptions(2)); }
    EXPECT_TRUE(mutex->isLocked());
    mutex->unlock();

    {
        CAutoMutex guard(mutex, CAutoMutex::kDoNotLock);
        EXPECT_FALSE(mutex->isLocked());
        EXPECT_TRUE(guard.lockWithoutBlocking());
        EXPECT_TRUE(mutex->isLocked());
    }
    EXPECT_FALSE(mutex->isLocked());
}

TEST(AutoMutex, AGuardWhoseTryFailedReleasesNothing) {
    CConditionalMutexRef mutex(new CConditionalMutex(0, false));
    mutex->lockWithBlocking();
    {
        CAutoMutex guard(mutex, CAutoMutex::kDoNotLock);
        // The conditional mutex refuses a second lock even to the thread that holds it, so one
        // thread is enough to make the try fail.
        EXPECT_FALSE(guard.lockWithoutBlocking());
    }
    EXPECT_TRUE(mutex->isLocked());
    mutex->unlock();
}

TEST(AutoMutex, SetMutexRebindsTheCallersReference) {
    CMutexRef first(new CMutex);
    CMutexRef second(new CMutex);
    CMutexRef bound = first;
    CAutoMutex guard(bound, CAutoMutex::kDoNotLock);
    guard.setMutex(second);
    EXPECT_EQ(bound.get(), second.get());
    // The variable bound has let go of first, leaving one reference. The 2 for second are second
    // itself and bound; the guard adds none.
    EXPECT_EQ(first->CountReferences(), 1);
    EXPECT_EQ(second->CountReferences(), 2);

    CMutexRef none;
    expectException([&] { guard.setMutex(none); }, tessik::kinds::kNullPointer, "Error: (CMutexRef) ref is null!");
    // The refused null left the binding alone, so this locks second.
    guard.lockWithBlocking();
    EXPECT_TRUE(second->isLocked());
    expectException([&] { guard.setMutex(first); }, tessik::kinds::kParam,
                    "mutex is locked through CAutoMutex: it cannot be changed!");
    EXPECT_EQ(bound.get(), second.get());
}

TEST(AutoMutex, ANullBoundReferenceCannotBeLocked) {
    CMutexRef none;
    CAutoMutex guard(none, CAutoMutex::kDoNotLock);
    expectException([&] { guard.lockWithBlocking(); }, tessik::kinds::kNullPointer, "Error: m_mutex is null!");
    expectException([&] { guard.lockWithoutBlocking(); }, tessik::kinds::kNullPointer, "Error: m_mutex is null!");
    expectException([&] { CAutoMutex locking(none, CAutoMutex::kLockNow); }, tessik::kinds::kNullPointer,
                    "Error: m_mutex is null!");
}
