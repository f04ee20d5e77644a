// tessik::CMutex: a shared object over one POSIX mutex (default attributes,
// not recursive), with a flag of its own that says whether it is held
// through this object.
//
// lockWithBlocking waits for the mutex; lockWithoutBlocking returns false at
// once when it is busy; unlock releases it. The mutex must be released by
// the thread that locked it and must not be locked twice by one thread.
// Misuse and failed POSIX calls throw (as CException, through Throw):
// - CNullPointerException "Error: m_pMutex is null!" before initialisation;
// - CParamException "mutex cannot be locked already!" when the flag is found
//   set after the mutex was taken (the mutex is released first), and
//   "it is not safe to change m_locked if the instance isn't locked!" for an
//   unlock of a mutex that is not held;
// - CMutexException (type 6) with the POSIX error number: "failed to
//   allocate mutex", "failed to achieve POSIX mutex lock (blocking)",
//   "couldn't lock POSIX mutex (non-blocking)", "couldn't unlock POSIX mutex
//   (blocking)".
// Destroying a held mutex unlocks it first; the destructor never throws.
// Locking and unlocking allocate nothing.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <atomic>
#include <pthread.h>

namespace tessik {

class CMutex : public CSharedObject {
  public:
    CMutex();
    CMutex(const CMutex &) = delete;
    CMutex &operator=(const CMutex &) = delete;
    ~CMutex() override;

    virtual bool lockWithoutBlocking();
    virtual void lockWithBlocking();
    virtual void unlock();

    // The bare POSIX mutex, without the flag.
    void lockPOSIXMutex();
    void unlockPOSIXMutex();

    bool isLocked() const { return m_locked.load(std::memory_order_relaxed); }
    bool isAllocated() const { return m_pMutex != nullptr; }

  protected:
    void throwIfNotAllocated() const;
    void setLocked(bool locked) { m_locked.store(locked, std::memory_order_relaxed); }
    pthread_mutex_t *posixMutex() const { return m_pMutex; }

  private:
    pthread_mutex_t *m_pMutex = nullptr;
    pthread_mutex_t m_mutex;
    // Changed only while m_mutex is held; atomic so isLocked may be asked
    // from any thread.
    std::atomic<bool> m_locked{false};
};

class CMutexRef : public CSharedObjectRef<CMutex> {
  public:
    using CSharedObjectRef<CMutex>::CSharedObjectRef;
    CMutexRef(const CSharedObjectRef<CMutex> &other) : CSharedObjectRef<CMutex>(other) {} // NOLINT
};

} // namespace tessik
