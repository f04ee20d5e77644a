// tessik::CAutoMutex: a scope guard on a caller's mutex reference.
//
// The guard is bound to the caller's reference variable (a CMutexRef or a
// CConditionalMutexRef) and works on whatever mutex that variable holds at
// each call. It locks at most once, on request or (kLockNow) at
// construction, and its destructor releases what it locked; it has no unlock
// of its own. Throws (as CException): CNullPointerException "Error: m_mutex
// is null!" when the bound reference is null, "Error: (CMutexRef) ref is
// null!" for setMutex with a null reference; CParamException "mutex is
// already locked through CAutoMutex!" for a second lock, and "mutex is locked
// through CAutoMutex: it cannot be changed!" for setMutex while locked (the
// guard would later release a mutex it never locked); the mutex's own
// exceptions. The destructor never throws: a failing unlock is
// reported on the standard error stream. One thread, one scope.
#pragma once

#include "tessik/concurrency/CMutex.h"

namespace tessik {

class CAutoMutex {
  public:
    enum AutoMutexOptions : int {
        kDoNotLock = 0,
        kLockNow = 1,
    };

    CAutoMutex(CSharedObjectRef<CMutex> &mutex, AutoMutexOptions option);
    CAutoMutex(const CAutoMutex &) = delete;
    CAutoMutex &operator=(const CAutoMutex &) = delete;
    virtual ~CAutoMutex();

    bool lockWithBlocking();
    bool lockWithoutBlocking();
    // Makes the bound reference variable itself hold mutex.
    void setMutex(CSharedObjectRef<CMutex> &mutex);

  private:
    void throwIfCannotLock() const;

    CSharedObjectRef<CMutex> &m_mutex;
    bool m_locked = false;
};

} // namespace tessik
