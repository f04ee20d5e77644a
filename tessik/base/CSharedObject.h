// tessik::CSharedObject: the base of every reference-counted object.
//
// A new object (and a copy of one) has count 0. Retain adds 1; Release takes
// 1 and deletes the object through its virtual destructor when the count
// reaches 0, after the count's lock is released, so a derived destructor may
// release other references. A Release below 0 throws "REFERENCE WAS SOMEHOW
// RELEASED TOO MANY TIMES" (kind 0x01000000) and leaves the count negative.
// Destroying an object whose count is above 0 is reported on the standard
// error stream; no exception leaves the destructor.
// Any thread may retain and release any object; the count stays exact.
#pragma once

#include "tessik/base/CSynchronizer.h"

#include <atomic>
#include <cstdint>

namespace tessik {

class CSharedObject {
  public:
    CSharedObject() = default;
    CSharedObject(const CSharedObject &) {}
    CSharedObject &operator=(const CSharedObject &) { return *this; }
    virtual ~CSharedObject();

    CSharedObject *Retain() {
        CSynchronizerGuard guard(m_synch);
        mRefCount.store(mRefCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return this;
    }

    void Release() {
        m_synch.Acquire();
        const int32_t count = mRefCount.load(std::memory_order_relaxed) - 1;
        mRefCount.store(count, std::memory_order_relaxed);
        m_synch.Release();
        if (count == 0) {
            delete this;
        } else if (count < 0) {
            throwReleasedTooOften();
        }
    }

    // The count, read without the lock: it may be stale at once.
    long CountReferences() const { return mRefCount.load(std::memory_order_relaxed); }
    void LogAllocCount() {}

    // The null-reference error: CException 0x01000000 "INVOKING METHOD OR
    // ACCESSING MEMBER FOR NULL REFERENCE".
    [[noreturn]] static void LogNullRef();

  private:
    [[noreturn]] static void throwReleasedTooOften();

    std::atomic<int32_t> mRefCount{0};
    CSynchronizer m_synch;
};

} // namespace tessik
