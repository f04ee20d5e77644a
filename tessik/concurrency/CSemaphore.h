// tessik::CSemaphore: a shared object over one POSIX named semaphore.
//
// allocateSemaphore (or the naming constructor) opens the semaphore of that
// name, creating it, private to the user (mode 0600), with resourceCount free
// units when it does not exist; an existing one keeps its count, and is used
// only when it is this user's alone (internal/PrivateSemaphore.h). Names
// follow Linux's rule: a leading "/" and no other "/" (a name with another
// "/" fails to open). The semaphore is closed by the destructor, never
// removed: its name and count outlive every object and process that used
// it, so a process that dies while it holds a unit keeps that unit from
// everyone after it (with one unit, later lockers wait for good).
//
// An object accounts for one unit: it takes at most one (a second lock
// through the same object is refused, since that unit would be lost for
// good) and unlock gives back only the unit it took. A CSemaphore is used by
// one thread at a time; the counting and waiting are the operating system's,
// across threads and processes. Destroying an object that holds its unit
// gives it back; the destructor never throws.
//
// Throws (as CException): CNullPointerException "Error: semaphoreName is
// null!", "Error: m_semaphore is null!" while not open; CParamException for
// a count below 1, a second allocation, and "semaphore is already locked
// through this CSemaphore!"; CSemaphoreException (type 2) with errno:
// "couldn't allocate semaphore for name = '<name>'", with EPERM "semaphore
// <name> belongs to another user or is open to others", "couldn't lock
// semaphore" (a wait interrupted by a signal included), "couldn't release
// semaphore". No free unit for a non-blocking lock is a result (false).
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <semaphore.h>

namespace tessik {

class CSemaphore : public CSharedObject {
  public:
    CSemaphore() = default;
    CSemaphore(const char *semaphoreName, int resourceCount);
    CSemaphore(const CSemaphore &) = delete;
    CSemaphore &operator=(const CSemaphore &) = delete;
    ~CSemaphore() override;

    void allocateSemaphore(const char *semaphoreName, int resourceCount);
    bool lockWithoutBlocking();
    bool lockWithBlocking();
    void unlock();
    bool isAllocated() const { return m_semaphore != nullptr; }
    bool isLocked() const;

  private:
    void throwIfCannotLock() const;

    sem_t *m_semaphore = nullptr;
    bool m_locked = false;
};

class CSemaphoreRef : public CSharedObjectRef<CSemaphore> {
  public:
    using CSharedObjectRef<CSemaphore>::CSharedObjectRef;
    CSemaphoreRef(const CSharedObjectRef<CSemaphore> &other) : CSharedObjectRef<CSemaphore>(other) {} // NOLINT
};

} // namespace tessik
