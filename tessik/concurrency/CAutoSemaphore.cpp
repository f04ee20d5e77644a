/*
 * Takes one unit of a semaphore and gives it back, with m_locked recording whether a unit is owed.
 * The lock methods check through throwIfCannotLock, then store the semaphore's answer in the flag.
 * The destructor goes through unlock as well, so after an early unlock it has nothing left to do,
 * and the guard can be locked again.
 */
#include "tessik/concurrency/CAutoSemaphore.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

CAutoSemaphore::CAutoSemaphore(CSemaphoreRef &semaphore) : m_semaphore(semaphore) {}

CAutoSemaphore::CAutoSemaphore(CSharedMemoryRef &memory) : m_semaphore(memory->getSemaphore()) {}

CAutoSemaphore::~CAutoSemaphore() {
    try {
        unlock();
    } catch (const CException &e) {
        internal::reportSwallowedException("~CAutoSemaphore", e);
    }
}

void CAutoSemaphore::throwIfCannotLock() const {
    throwIfNull(m_semaphore.get(), "m_semaphore");
    if (m_locked) {
        CParamException(CException::kParamError, "semaphore is already locked through CAutoSemaphore!").Throw();
    }
}

bool CAutoSemaphore::lockWithBlocking() {
    throwIfCannotLock();
    // The answer is stored, not assumed true, so a wait that returns false leaves no unit to give
    // back.
    m_locked = m_semaphore->lockWithBlocking();
    return m_locked;
}

bool CAutoSemaphore::lockWithoutBlocking() {
    throwIfCannotLock();
    m_locked = m_semaphore->lockWithoutBlocking();
    return m_locked;
}

void CAutoSemaphore::unlock() {
    if (!m_locked || m_semaphore.isNull()) {
        return;
    }
    m_semaphore->unlock();
    // Cleared only after the release succeeded; if that throws, the destructor tries again.
    m_locked = false;
}

void CAutoSemaphore::setSemaphore(CSemaphoreRef &semaphore) {
    throwIfNull(semaphore.get(), "(CSemaphoreRef) ref");
    if (m_locked) {
        CParamException(CException::kParamError, "semaphore is locked through CAutoSemaphore: it cannot be changed!")
            .Throw();
    }
    m_semaphore = semaphore;
}

} // namespace tessik
