#include "tessik/concurrency/internal/ObjCThreadWrapper.h"

#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSThread.h"
#include "tessik/concurrency/CNSThread.h"

ObjCThreadWrapper *ObjCThreadWrapper::initWithOwner(tessik::CNSThread *owner) {
    m_priority.store(kNotSet);
    m_priorityReq.store(kNotSet);
    m_owner = owner;
    return this;
}

void ObjCThreadWrapper::threadSelector(NSObject * /*argument*/) {
    NSAutoreleasePool pool;
    if (const double requested = m_priorityReq.load(); requested != kNotSet) {
        NSThread::setThreadPriority(requested);
    }
    m_priority.store(NSThread::threadPriority());
    // Ending the run is the last use of the owner, which may be gone at once.
    m_owner->runThread();
    pool.release();
}
