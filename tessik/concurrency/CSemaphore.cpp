/*
 * Lets one object take and give back a single unit of a named POSIX semaphore. allocateSemaphore
 * must succeed before any lock, unlock or isLocked call, which otherwise throw. m_locked records
 * whether this object holds its unit: both locks set it after the system call succeeds, and unlock
 * and the destructor rely on it to post no unit that was not taken.
 */
#include "tessik/concurrency/CSemaphore.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/concurrency/internal/PrivateSemaphore.h"

#include <cerrno>

namespace tessik {

namespace {

[[noreturn]] void throwSemaphoreError(const char *text) {
    internal::throwSystemError<CSemaphoreException>(kinds::kNullPointer, errno, "%s", text);
}

} // namespace

CSemaphore::CSemaphore(const char *semaphoreName, int resourceCount) {
    allocateSemaphore(semaphoreName, resourceCount);
}

CSemaphore::~CSemaphore() {
    if (m_semaphore == nullptr) {
        return;
    }
    try {
        // Does nothing when no unit is held. It has to come before sem_close, after which the
        // handle can no longer be posted.
        unlock();
    } catch (const CException &e) {
        internal::reportSwallowedException("~CSemaphore", e);
    }
    sem_close(m_semaphore);
}

void CSemaphore::allocateSemaphore(const char *semaphoreName, int resourceCount) {
    throwIfNull(semaphoreName, "semaphoreName");
    if (resourceCount < 1) {
        CParamException(CException::kParamError, "resourceCount must be at least 1 (%d)", resourceCount).Throw();
    }
    if (m_semaphore != nullptr) {
        CParamException(CException::kParamError, "semaphore is already allocated!").Throw();
    }
    // The count was checked to be at least 1, so the conversion to unsigned keeps its value.
    sem_t *semaphore = internal::openPrivateSemaphore(semaphoreName, unsigned(resourceCount));
    if (semaphore == SEM_FAILED && errno == EPERM) {
        internal::throwSystemError<CSemaphoreException>(
            kinds::kNullPointer, EPERM, "semaphore %s belongs to another user or is open to others", semaphoreName);
    }
    if (semaphore == SEM_FAILED || semaphore == nullptr) {
        internal::throwSystemError<CSemaphoreException>(kinds::kNullPointer, errno,
                                                        "couldn't allocate semaphore for name = '%s'", semaphoreName);
    }
    // Stored only after success, so a failed call leaves the object unallocated and
    // allocateSemaphore can be tried again.
    m_semaphore = semaphore;
}

void CSemaphore::throwIfCannotLock() const {
    throwIfNull(m_semaphore, "m_semaphore");
    if (m_locked) {
        CParamException(CException::kParamError, "semaphore is already locked through this CSemaphore!").Throw();
    }
}

bool CSemaphore::lockWithoutBlocking() {
    throwIfCannotLock();
    if (sem_trywait(m_semaphore) != 0) {
        // EAGAIN means that no unit is free, an ordinary outcome; other errors throw.
        if (errno == EAGAIN) {
            return false;
        }
        throwSemaphoreError("couldn't lock semaphore");
    }
    m_locked = true;
    return true;
}

bool CSemaphore::lockWithBlocking() {
    throwIfCannotLock();
    if (sem_wait(m_semaphore) != 0) {
        throwSemaphoreError("couldn't lock semaphore");
    }
    m_locked = true;
    return true;
}

void CSemaphore::unlock() {
    throwIfNull(m_semaphore, "m_semaphore");
    // Unlocking without a unit is harmless here, unlike CMutex::unlock, which throws.
    if (!m_locked) {
        return;
    }
    if (sem_post(m_semaphore) != 0) {
        throwSemaphoreError("couldn't release semaphore");
    }
    // Cleared after the post, so if sem_post fails the object still counts as holding its unit.
    m_locked = false;
}

bool CSemaphore::isLocked() const {
    throwIfNull(m_semaphore, "m_semaphore");
    return m_locked;
}

} // namespace tessik
