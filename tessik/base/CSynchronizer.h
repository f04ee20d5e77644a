// tessik::CSynchronizer: a one-word spin lock that guards a reference count.
//
// Acquire spins on an atomic compare-and-swap of m_lock from 0 to 1, with no
// sleep, yield or back-off, and throws CParamException "Couldn't acquire
// synchronizer lock" after 2^31 failed attempts in a row. Release frees it and
// throws when it is already free. It makes no system call; it is held only
// around a count change and nothing else is taken while it is held.
#pragma once

#include "platform/toolbox/CompareAndSwap.h"

#include <atomic>
#include <cstdint>

namespace tessik {

class CSynchronizer {
  public:
    CSynchronizer() = default;
    CSynchronizer(const CSynchronizer &) = delete;
    CSynchronizer &operator=(const CSynchronizer &) = delete;
    ~CSynchronizer() { m_lock.store(0, std::memory_order_release); }

    void Acquire() {
        if (!CompareAndSwap(0, 1, &m_lock)) {
            spinUntilAcquired();
        }
        if (m_lock.load(std::memory_order_relaxed) != 1) {
            throwNotHeld();
        }
    }

    void Release() {
        const uint32_t value = m_lock.load(std::memory_order_relaxed);
        if (value == 0) {
            throwReleaseOfFreeLock(value);
        }
        // The holder owns the word while it reads 1, so a releasing store
        // frees it exactly as a swap from 1 to 0 would, without a locked
        // instruction.
        m_lock.store(0, std::memory_order_release);
    }

    uint32_t state() const { return m_lock.load(std::memory_order_relaxed); }

  private:
    void spinUntilAcquired();
    [[noreturn]] static void throwNotHeld();
    [[noreturn]] static void throwReleaseOfFreeLock(uint32_t value);

    std::atomic<uint32_t> m_lock{0};
};

// Holds a synchronizer for one scope.
class CSynchronizerGuard {
  public:
    explicit CSynchronizerGuard(CSynchronizer &synchronizer) : m_synchronizer(synchronizer) {
        m_synchronizer.Acquire();
    }
    CSynchronizerGuard(const CSynchronizerGuard &) = delete;
    CSynchronizerGuard &operator=(const CSynchronizerGuard &) = delete;
    ~CSynchronizerGuard() { m_synchronizer.Release(); }

  private:
    CSynchronizer &m_synchronizer;
};

} // namespace tessik
