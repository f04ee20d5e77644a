/*
 * Gives derived workers a shared socket slot and stops a worker that is still running before the
 * members it uses are destroyed.
 */
#include "tessik/networking/CSocketThread.h"

#include "tessik/base/Guards.h"
#include "tessik/networking/internal/SocketThreadStop.h"

namespace tessik {

CSocketThread::CSocketThread() : m_userValue(0) {}

CSocketThread::~CSocketThread() { internal::stopBeforeDestruction(*this); }

CSharedObjectRef<CSocket> CSocketThread::getSocket() {
    throwIfNull(this, "this");
    return m_socketRef;
}

} // namespace tessik
