/*
 * Implements a lock that can be made to wait until an integer value meets a condition. The lock is
 * logical: the POSIX mutex is held only while the locked flag and m_conditionValue are tested or
 * changed, and waiting threads sleep on a condition variable. The locking methods set the flag;
 * the unlocking ones go through release, which clears it, updates the value and wakes waiters.
 * After construction the value changes only there, so it stays constant while the lock is held.
 */
#include "tessik/concurrency/CConditionalMutex.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>
#include <cmath>
#include <sys/time.h>

namespace tessik {

namespace {

constexpr long kMicrosecondsPerSecond = 1000000;

[[noreturn]] void throwConditionError(int error, const char *text) {
    internal::throwSystemError<CMutexException>(kinds::kThread, error, "%s", text);
}

} // namespace

CConditionalMutex::CConditionalMutex(int initialValue, bool broadcast)
    : m_conditionValue(initialValue), m_broadcast(broadcast) {
    const int error = pthread_cond_init(&m_condition, nullptr);
    if (error != 0) {
        throwConditionError(error, "failed to allocate condition");
    }
    // Set only after the initialisation succeeded; the destructor and throwIfConditionNotAllocated
    // take a non-null pointer as the sign that the condition exists.
    m_pCondition = &m_condition;
}

CConditionalMutex::~CConditionalMutex() {
    if (m_pCondition != nullptr) {
        pthread_cond_destroy(m_pCondition);
    }
    // A held logical lock does not hold the POSIX mutex: the base destructor
    // must not unlock it.
    setLocked(false);
}

void CConditionalMutex::throwIfConditionNotAllocated() const { throwIfNull(m_pCondition, "m_pCondition"); }

bool CConditionalMutex::conditionMet(int32_t current, int value, EConditionKind kind) {
    switch (kind) {
    case kConditionNone:
        return true;
    case kConditionEqualTo:
        return current == value;
    case kConditionNotEqualTo:
        return current != value;
    case kConditionGreaterThan:
        return current > value;
    case kConditionLessThan:
        return current < value;
    }
    // Reached only for a kind outside the enumeration, which conditionalLock rejects before it
    // gets here.
    return false;
}

void CConditionalMutex::conditionalLock(int value, EConditionKind kind) {
    throwIfNotAllocated();
    if (kind < kConditionNone || kind > kConditionLessThan) {
        CParamException(CException::kParamError, "condition kind must be between 0 and 4 (%d)", int(kind)).Throw();
    }
    lockPOSIXMutex();
    // The test runs again after each wake, because a wait can end spuriously and another thread
    // may have taken the lock first. While asleep the thread gives up the POSIX mutex, which lets
    // the holder get into release. A thread waiting for a value greater than 2 sleeps on when an
    // unlock raises it from 1 to 2 and proceeds when the next makes it 3.
    while (isLocked() || !conditionMet(m_conditionValue.load(std::memory_order_relaxed), value, kind)) {
        const int error = pthread_cond_wait(m_pCondition, posixMutex());
        if (error != 0) {
            // The wait returns with the POSIX mutex held, so it must be released before throwing.
            unlockPOSIXMutex();
            throwConditionError(error, "failed to wait on condition");
        }
    }
    setLocked(true);
    unlockPOSIXMutex();
}

// With kConditionNone the value 0 is ignored, and only the locked flag is waited for.
void CConditionalMutex::lockWithBlocking() { conditionalLock(0, kConditionNone); }

bool CConditionalMutex::lockWithTimeoutWhenValueSet(int value, double seconds) {
    throwIfNotAllocated();
    timespec deadline;
    // The deadline is absolute and computed once, so repeated wakes and the time spent getting the
    // POSIX mutex use up the time-out instead of restarting it.
    calculateTimeoutAsTimeSpec(seconds, &deadline);
    lockPOSIXMutex();
    bool taken = !isLocked() && m_conditionValue.load(std::memory_order_relaxed) == value;
    while (!taken) {
        // A time-out and any other error both end the loop, and the method then answers false.
        if (pthread_cond_timedwait(m_pCondition, posixMutex(), &deadline) != 0) {
            break;
        }
        taken = !isLocked() && m_conditionValue.load(std::memory_order_relaxed) == value;
    }
    if (taken) {
        setLocked(true);
    }
    unlockPOSIXMutex();
    return taken;
}

// Ignores the condition value and never waits for a holder to unlock; it can only pause briefly
// for the POSIX mutex.
bool CConditionalMutex::lockWithoutBlocking() {
    throwIfNotAllocated();
    lockPOSIXMutex();
    const bool taken = !isLocked();
    if (taken) {
        setLocked(true);
    }
    unlockPOSIXMutex();
    return taken;
}

void CConditionalMutex::release(EValueChange change, int value) {
    throwIfNotAllocated();
    throwIfConditionNotAllocated();
    // The flag tells that the lock is held but not by whom, so callers must release only a lock
    // they took themselves.
    if (!isLocked()) {
        CParamException(CException::kParamError, "it is not safe to change m_locked if the instance isn't locked!")
            .Throw();
    }
    lockPOSIXMutex();
    setLocked(false);
    // The value wraps around at the ends of its range instead of overflowing.
    const uint32_t current = uint32_t(m_conditionValue.load(std::memory_order_relaxed));
    switch (change) {
    case kKeepValue:
        break;
    case kSetValue:
        m_conditionValue.store(value, std::memory_order_relaxed);
        break;
    case kIncrementValue:
        // The sum is unsigned, so 2147483647 becomes 2147483648, stored as -2147483648.
        m_conditionValue.store(int32_t(current + 1), std::memory_order_relaxed);
        break;
    case kDecrementValue:
        m_conditionValue.store(int32_t(current - 1), std::memory_order_relaxed);
        break;
    }
    // A signal may wake just one waiter, and one whose condition is not met goes back to sleep
    // without waking another. Threads that wait for different values on the same object therefore
    // need m_broadcast.
    const int error = m_broadcast ? pthread_cond_broadcast(m_pCondition) : pthread_cond_signal(m_pCondition);
    unlockPOSIXMutex();
    // By now the lock is released and the value changed, so this exception reports a failed
    // wake-up, not a failed unlock.
    if (error != 0) {
        throwConditionError(error, "failed to signal condition");
    }
}

void CConditionalMutex::unlock() { release(kKeepValue, 0); }

void CConditionalMutex::unlockAndSetValue(int value) { release(kSetValue, value); }

void CConditionalMutex::unlockAndIncValue() { release(kIncrementValue, 0); }

void CConditionalMutex::unlockAndDecValue() { release(kDecrementValue, 0); }

int CConditionalMutex::getConditionalValue() const {
    throwIfNotAllocated();
    throwIfConditionNotAllocated();
    if (!isLocked()) {
        CParamException(CException::kParamError, "it is not safe to access m_conditionValue if we're not locked!")
            .Throw();
    }
    return m_conditionValue.load(std::memory_order_relaxed);
}

void CConditionalMutex::calculateTimeoutAsTimeSpec(double seconds, timespec *deadline) {
    throwIfNull(deadline, "deadline");
    if (std::isnan(seconds)) {
        CParamException(CException::kParamError, "seconds is not a number").Throw();
    }
    // About 31 million years: any time-out beyond it waits until the far
    // future (or is long past) instead of overflowing the deadline.
    constexpr double kLongestTimeout = 1e15;
    seconds = std::clamp(seconds, -kLongestTimeout, kLongestTimeout);
    timeval now;
    // A condition initialised with null attributes measures its deadline on the real-time clock,
    // so the start has to come from the time of day.
    gettimeofday(&now, nullptr);
    // Rounding down keeps the fraction from going negative for negative time-outs: -0.25 gives
    // whole -1 and a fraction of 750000 microseconds. A negative tv_nsec would be invalid for the
    // timed wait.
    const double whole = std::floor(seconds);
    const long fraction = std::lround((seconds - whole) * kMicrosecondsPerSecond);
    const long sum = now.tv_usec + fraction;
    // The two microsecond parts can add up to more than a second, which is carried: 600000 plus
    // 500000 gives one extra second and 100000000 nanoseconds.
    deadline->tv_sec = now.tv_sec + time_t(whole) + sum / kMicrosecondsPerSecond;
    deadline->tv_nsec = (sum % kMicrosecondsPerSecond) * 1000;
}

} // namespace tessik
