/*
 * Runs a worker on object-framework threads through one ObjCThreadWrapper, made on first need and
 * released by the destructor. Setting a priority stores a request in the wrapper, and createThread
 * detaches a thread on that same wrapper, so a request made before the first start is not lost.
 */
#include "tessik/concurrency/CNSThread.h"

#include "platform/objc/NSThread.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/concurrency/internal/ObjCThreadWrapper.h"

#include <system_error>

namespace tessik {

namespace {
constexpr double kUnknownPriority = 0.5;
}

CNSThread::~CNSThread() {
    if (m_threadWrapper != nullptr) {
        m_threadWrapper->release();
    }
}

ObjCThreadWrapper *CNSThread::threadWrapper() {
    if (m_threadWrapper == nullptr) {
        m_threadWrapper = (new ObjCThreadWrapper)->initWithOwner(this);
    }
    return m_threadWrapper;
}

void CNSThread::createThread() {
    try {
        NSThread::detachNewThreadSelector(&ObjCThreadWrapper::threadSelector, threadWrapper(), nullptr);
    } catch (const std::system_error &e) {
        internal::throwSystemError<CException>(kinds::kThread, e.code().value(), "failed to create thread");
    }
}

double CNSThread::getPriority() const {
    // Asking for the priority does not create the wrapper.
    if (m_threadWrapper == nullptr) {
        return kUnknownPriority;
    }
    // The started value wins over a newer request: after a start at 0.5, setPriority(0.8) still
    // reads back as 0.5 until another thread starts.
    if (const double started = m_threadWrapper->startedPriority(); started != ObjCThreadWrapper::kNotSet) {
        return started;
    }
    if (const double requested = m_threadWrapper->requestedPriority(); requested != ObjCThreadWrapper::kNotSet) {
        return requested;
    }
    return kUnknownPriority;
}

void CNSThread::setPriority(double priority) { threadWrapper()->requestPriority(priority); }

} // namespace tessik
