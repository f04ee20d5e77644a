/*
 * Keeps a mutex locked for the length of a scope, with m_locked recording whether an unlock is
 * owed. Both lock methods go through throwIfCannotLock first, and the destructor reads the flag to
 * decide whether to release. While the guard is locked the caller must not reassign the bound
 * variable, since the unlock goes to whatever mutex it holds then.
 */
#include "tessik/concurrency/CAutoMutex.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

CAutoMutex::CAutoMutex(CSharedObjectRef<CMutex> &mutex, AutoMutexOptions option) : m_mutex(mutex) {
    if (option == kLockNow) {
        lockWithBlocking();
    }
}

CAutoMutex::~CAutoMutex() {
    if (!m_locked || m_mutex.isNull()) {
        return;
    }
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        m_mutex->unlock();
    } catch (const CException &e) {
        internal::reportSwallowedException("~CAutoMutex", e);
    }
}

void CAutoMutex::throwIfCannotLock() const {
    throwIfNull(m_mutex.get(), "m_mutex");
    if (m_locked) {
        CParamException(CException::kParamError, "mutex is already locked through CAutoMutex!").Throw();
    }
}

bool CAutoMutex::lockWithBlocking() {
    throwIfCannotLock();
    m_mutex->lockWithBlocking();
    // Set after the call returns: if locking throws, the flag stays false and nothing is released
    // later.
    m_locked = true;
    return true;
}

bool CAutoMutex::lockWithoutBlocking() {
    throwIfCannotLock();
    m_locked = m_mutex->lockWithoutBlocking();
    return m_locked;
}

void CAutoMutex::setMutex(CSharedObjectRef<CMutex> &mutex) {
    throwIfNull(mutex.get(), "(CMutexRef) ref");
    if (m_locked) {
        CParamException(CException::kParamError, "mutex is locked through CAutoMutex: it cannot be changed!").Throw();
    }
    m_mutex = mutex;
}

} // namespace tessik
