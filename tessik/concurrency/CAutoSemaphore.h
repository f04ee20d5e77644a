// tessik::CAutoSemaphore: a scope guard on a semaphore reference.
//
// The guard is bound to the caller's CSemaphoreRef variable, or to the
// semaphore reference held inside a shared memory (whose semaphore it opens
// if needed; the guard must not outlive that memory), and works on whatever
// semaphore the reference holds at each call. It takes nothing until asked,
// holds at most one unit, and gives back only what it took, at unlock or in
// its destructor (which never throws: a failure is reported on the standard
// error stream). One thread, one scope.
//
// Throws (as CException): CNullPointerException "Error: m_semaphore is
// null!" for a null bound reference, "Error: (CSemaphoreRef) ref is null!"
// for setSemaphore with a null reference; the null-reference error for a
// null memory reference; CParamException "semaphore is already locked
// through CAutoSemaphore!" for a second lock, and "semaphore is locked
// through CAutoSemaphore: it cannot be changed!" for setSemaphore while it
// holds a unit; the semaphore's own exceptions.
#pragma once

#include "tessik/concurrency/CSemaphore.h"
#include "tessik/concurrency/CSharedMemory.h"

namespace tessik {

class CAutoSemaphore {
  public:
    explicit CAutoSemaphore(CSemaphoreRef &semaphore);
    explicit CAutoSemaphore(CSharedMemoryRef &memory);
    CAutoSemaphore(const CAutoSemaphore &) = delete;
    CAutoSemaphore &operator=(const CAutoSemaphore &) = delete;
    ~CAutoSemaphore();

    bool lockWithBlocking();
    bool lockWithoutBlocking();
    void unlock();
    // Makes the bound reference itself hold semaphore.
    void setSemaphore(CSemaphoreRef &semaphore);

  private:
    void throwIfCannotLock() const;

    CSemaphoreRef &m_semaphore;
    bool m_locked = false;
};

} // namespace tessik
