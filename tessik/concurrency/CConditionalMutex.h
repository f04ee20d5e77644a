// tessik::CConditionalMutex: a logical lock paired with a signed 32-bit
// condition value.
//
// The lock operations wait until the logical lock is free and the value
// meets a condition (EConditionKind), lockWithTimeoutWhenValueSet gives up at
// a deadline; the release operations may set, increment or decrement the
// value on the way out and wake every waiter (broadcast true) or one (false).
// A woken waiter re-tests only its own condition: with broadcast false a
// wake-up is not passed on, so a mutex whose waiters wait for different
// conditions is built with broadcast true.
//
// The logical lock has no owner: any thread may release it. The inner POSIX
// mutex only guards the flag and the value for a few instructions and is
// never held on return to the caller; all waiting is on the condition
// variable. Deadlines are on the wall clock; a time-out too large to
// represent waits until the far future instead of failing.
//
// Throws (as CException): CNullPointerException "Error: m_pMutex is null!",
// "Error: m_pCondition is null!"; CParamException "it is not safe to change
// m_locked if the instance isn't locked!" for a release of a free lock,
// "it is not safe to access m_conditionValue if we're not locked!" for
// getConditionalValue on a free lock, and for an unknown condition kind or a
// time-out that is not a number; CMutexException (type 6) with the POSIX
// error number, "failed to allocate condition" among them. A passed deadline
// or a busy lock is a result (false), not a failure. Nothing allocates.
#pragma once

#include "tessik/concurrency/CMutex.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace tessik {

class CConditionalMutex : public CMutex {
  public:
    enum EConditionKind : int {
        kConditionNone = 0,        // only the logical lock must be free
        kConditionEqualTo = 1,     // value == given
        kConditionNotEqualTo = 2,  // value != given
        kConditionGreaterThan = 3, // value > given
        kConditionLessThan = 4,    // value < given
    };

    CConditionalMutex(int initialValue, bool broadcast);
    ~CConditionalMutex() override;

    void conditionalLock(int value, EConditionKind kind);
    void lockWithBlocking() override;
    void lockWhenValueSet(int value) { conditionalLock(value, kConditionEqualTo); }
    void lockWhenValueEqualTo(int value) { conditionalLock(value, kConditionEqualTo); }
    void lockWhenValueNotEqualTo(int value) { conditionalLock(value, kConditionNotEqualTo); }
    void lockWhenValueGreaterThan(int value) { conditionalLock(value, kConditionGreaterThan); }
    void lockWhenValueLessThan(int value) { conditionalLock(value, kConditionLessThan); }
    // True when the lock was taken with the value equal to value, false when
    // the deadline `seconds` from now passed first.
    bool lockWithTimeoutWhenValueSet(int value, double seconds);
    // Takes the logical lock if it is free, whatever the value; never waits.
    bool lockWithoutBlocking() override;

    void unlock() override;
    void unlockAndSetValue(int value);
    void unlockAndIncValue();
    void unlockAndDecValue();

    // Only for the holder of the logical lock.
    int getConditionalValue() const;

    // The absolute wall-clock deadline `seconds` from now, clamped to what a
    // timespec can hold.
    static void calculateTimeoutAsTimeSpec(double seconds, timespec *deadline);

  private:
    static bool conditionMet(int32_t current, int value, EConditionKind kind);
    void throwIfConditionNotAllocated() const;
    enum EValueChange : int { kKeepValue, kSetValue, kIncrementValue, kDecrementValue };
    // Every release: clear the logical lock, change the value, wake waiters.
    void release(EValueChange change, int value);

    pthread_cond_t *m_pCondition = nullptr;
    pthread_cond_t m_condition;
    // Changed only under the POSIX mutex; atomic because the holder reads it
    // without that mutex.
    std::atomic<int32_t> m_conditionValue;
    bool m_broadcast;
};

class CConditionalMutexRef : public CDowncastRef<CConditionalMutex, CMutex> {
  public:
    using CDowncastRef<CConditionalMutex, CMutex>::CDowncastRef;
    CConditionalMutexRef(const CSharedObjectRef<CMutex> &other)
        : CDowncastRef<CConditionalMutex, CMutex>(other) {} // NOLINT
};

} // namespace tessik
