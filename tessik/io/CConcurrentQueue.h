// tessik::CConcurrentQueue<T>: a first-in first-out queue guarded by a
// conditional mutex whose value tells whether the queue holds anything, so
// that a thread can wait until there is something to take.
//
// Protocol: take the lock with lock(state, timeout), reach the elements
// (front, popFront, pushBack, isEmpty), then release with unlock, which sets
// the value to kQueueEmpty or kQueueNotEmpty by what the queue holds. So
// whenever the lock is free its value is 1 for an empty queue and 2 for one
// that is not. The lock has no owner (any thread may release it) and a
// release wakes one waiter, so each state should have at most one waiter.
// looksEmpty answers without the lock, as a hint for a taker that would
// rather wait awake for a moment than sleep.
//
// Throws (as CException): CParamException "lock state must be 0, 1 or 2
// (%d)" for another state, "the queue must be locked to reach its elements"
// when the elements are reached or the lock released while the lock is
// free, "the queue is empty" for front or popFront on an empty queue; the
// conditional mutex's failures pass on. Destroying the queue releases every
// element still in it.
#pragma once

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/concurrency/CConditionalMutex.h"

#include <atomic>
#include <cstddef>
#include <deque>

namespace tessik {

template <class T> class CConcurrentQueue {
  public:
    enum lockStates : int {
        kUnconditional = 0,
        kQueueEmpty = 1,
        kQueueNotEmpty = 2,
    };

    CConcurrentQueue() : m_lock(new CConditionalMutex(kQueueEmpty, false)) {}
    CConcurrentQueue(const CConcurrentQueue &) = delete;
    CConcurrentQueue &operator=(const CConcurrentQueue &) = delete;
    ~CConcurrentQueue() = default;

    // kUnconditional waits for the lock whatever the queue holds. The other
    // states wait until the lock is free with that value: without limit for
    // a timeout of 0.0 or less, else for at most timeoutSeconds, answering
    // false, without the lock, when that time passes.
    bool lock(lockStates state, double timeoutSeconds) {
        switch (state) {
        case kUnconditional:
            m_lock->lockWithBlocking();
            return true;
        case kQueueEmpty:
        case kQueueNotEmpty:
            if (timeoutSeconds <= 0.0) {
                m_lock->lockWhenValueSet(state);
                return true;
            }
            return m_lock->lockWithTimeoutWhenValueSet(state, timeoutSeconds);
        }
        CParamException(CException::kParamError, "lock state must be 0, 1 or 2 (%d)", int(state)).Throw();
    }

    void unlock() {
        requireLock();
        m_lock->unlockAndSetValue(m_queue.empty() ? kQueueEmpty : kQueueNotEmpty);
    }

    bool isEmpty() const {
        requireLock();
        return m_queue.empty();
    }

    const T &front() const {
        requireElement();
        return m_queue.front();
    }

    void popFront() {
        requireElement();
        m_queue.pop_front();
        m_size.store(m_queue.size(), std::memory_order_release);
    }

    void pushBack(const T &element) {
        requireLock();
        m_queue.push_back(element);
        m_size.store(m_queue.size(), std::memory_order_release);
    }

    // Without the lock: whether the queue held nothing a moment ago. A hint
    // for waiting, never a reason to reach the elements.
    bool looksEmpty() const { return m_size.load(std::memory_order_acquire) == 0; }

  private:
    void requireLock() const {
        if (!m_lock->isLocked()) {
            CParamException(CException::kParamError, "the queue must be locked to reach its elements").Throw();
        }
    }

    void requireElement() const {
        requireLock();
        if (m_queue.empty()) {
            CParamException(CException::kParamError, "the queue is empty").Throw();
        }
    }

    std::deque<T> m_queue;
    std::atomic<size_t> m_size{0};
    CConditionalMutexRef m_lock;
};

} // namespace tessik
