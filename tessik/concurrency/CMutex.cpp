/*
 * Wraps one POSIX mutex and keeps m_locked in step with it. The locking methods take the mutex
 * first and set the flag afterwards, while unlock clears the flag before giving the mutex up, so
 * in these methods the flag changes only under the mutex. lockPOSIXMutex and unlockPOSIXMutex
 * bypass the flag.
 */
#include "tessik/concurrency/CMutex.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>

namespace tessik {

namespace {
[[noreturn]] void throwMutexError(int error, const char *text) {
    internal::throwSystemError<CMutexException>(kinds::kThread, error, "%s", text);
}
} // namespace

CMutex::CMutex() {
    const int error = pthread_mutex_init(&m_mutex, nullptr);
    if (error != 0) {
        throwMutexError(error, "failed to allocate mutex");
    }
    m_pMutex = &m_mutex;
}

CMutex::~CMutex() {
    if (m_pMutex == nullptr) {
        return;
    }
    // Destroying a locked POSIX mutex is undefined, so a held one is released first. At this stage
    // of destruction the virtual call reaches CMutex::unlock, even for a derived object.
    if (isLocked()) {
        try {
            unlock();
        } catch (const CException &e) {
            internal::reportSwallowedException("~CMutex", e);
        }
    }
    pthread_mutex_destroy(m_pMutex);
}

void CMutex::throwIfNotAllocated() const { throwIfNull(m_pMutex, "m_pMutex"); }

void CMutex::lockPOSIXMutex() {
    throwIfNotAllocated();
    const int error = pthread_mutex_lock(m_pMutex);
    if (error != 0) {
        throwMutexError(error, "failed to achieve POSIX mutex lock (blocking)");
    }
}

void CMutex::unlockPOSIXMutex() {
    throwIfNotAllocated();
    const int error = pthread_mutex_unlock(m_pMutex);
    if (error != 0) {
        throwMutexError(error, "couldn't unlock POSIX mutex (blocking)");
    }
}

void CMutex::lockWithBlocking() {
    lockPOSIXMutex();
    // The flag can still be set here if a holder released the mutex with unlockPOSIXMutex instead
    // of unlock.
    if (isLocked()) {
        // Throwing with the mutex held would leave it locked for good.
        unlockPOSIXMutex();
        CParamException(CException::kParamError, "mutex cannot be locked already!").Throw();
    }
    setLocked(true);
}

bool CMutex::lockWithoutBlocking() {
    throwIfNotAllocated();
    const int error = pthread_mutex_trylock(m_pMutex);
    if (error == EBUSY) {
        return false;
    }
    if (error != 0) {
        throwMutexError(error, "couldn't lock POSIX mutex (non-blocking)");
    }
    setLocked(true);
    return true;
}

void CMutex::unlock() {
    throwIfNotAllocated();
    if (!isLocked()) {
        CParamException(CException::kParamError, "it is not safe to change m_locked if the instance isn't locked!")
            .Throw();
    }
    // Once the mutex is free another thread may lock it and set the flag; clearing it afterwards
    // would wipe out that thread's mark.
    setLocked(false);
    unlockPOSIXMutex();
}

} // namespace tessik
