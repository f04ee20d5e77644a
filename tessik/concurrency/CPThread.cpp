/*
 * Runs a worker on detached POSIX threads and gives each new thread its priority as a nice value.
 * setPriority only stores a number; createThread copies it to m_startPriority, and threadProc
 * applies that copy on the new thread before it enters runThread. The constructor prepares the
 * attributes that every later start reuses.
 */
#include "tessik/concurrency/CPThread.h"

#include "platform/objc/NSThread.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace {
// The target of the idle thread that switches the object framework into its
// multithreaded mode.
class CIdleThreadTarget : public NSObject {
  public:
    void doNothing(NSObject * /*argument*/) {}
};
} // namespace

namespace tessik {

namespace {

[[noreturn]] void throwThreadError(int error, const char *text) {
    internal::throwSystemError<CException>(kinds::kThread, error, "%s", text);
}

// Moves the calling thread's nice value by -priority, within Linux's range;
// raising it may be refused, which leaves it as it was.
void applyPriority(int priority) {
    if (priority == 0) {
        return;
    }
    // Linux keeps the nice value per thread, so the thread id limits the change to the calling
    // thread.
    const pid_t self = gettid();
    // -1 is also a valid nice value; only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(self));
    if (nice == -1 && errno != 0) {
        return;
    }
    // From nice 0, priority 5 gives -5, and priority -30 gives 30, clamped to 19. The 64-bit
    // subtraction keeps extreme priorities from overflowing.
    const int64_t wanted = std::clamp<int64_t>(int64_t(nice) - priority, -20, 19);
    setpriority(PRIO_PROCESS, id_t(self), int(wanted));
}

} // namespace

CPThread::CPThread() {
    setNSMultiThreaded();
    int error = pthread_attr_init(&m_threadAttributes);
    if (error != 0) {
        throwThreadError(error, "failed to initialise thread attributes");
    }
    error = pthread_attr_setdetachstate(&m_threadAttributes, PTHREAD_CREATE_DETACHED);
    if (error != 0) {
        // The destructor does not run when a constructor throws, so the attributes are destroyed
        // here.
        pthread_attr_destroy(&m_threadAttributes);
        throwThreadError(error, "failed to initialise thread attributes");
    }
    sched_param parameter{};
    error = pthread_attr_getschedparam(&m_threadAttributes, &parameter);
    if (error != 0) {
        pthread_attr_destroy(&m_threadAttributes);
        throwThreadError(error, "couldn't get thread scheduling parameters");
    }
    m_priority = parameter.sched_priority;
}

CPThread::~CPThread() { pthread_attr_destroy(&m_threadAttributes); }

void CPThread::createThread() {
    // Must precede pthread_create, since the new thread may read the copy at once.
    m_startPriority = m_priority;
    const int error = pthread_create(&m_thread, &m_threadAttributes, &CPThread::threadProc, this);
    if (error != 0) {
        throwThreadError(error, "failed to create pthread");
    }
}

void *CPThread::threadProc(void *worker) {
    auto *thread = static_cast<CPThread *>(worker);
    applyPriority(thread->m_startPriority);
    thread->runThread();
    return nullptr;
}

int CPThread::getPriority() const { return m_priority; }

void CPThread::setPriority(int priority) { m_priority = priority; }

void CPThread::runWithPriority(double seconds, int delta) {
    throwIfNull(this, "this");
    // Tested before the priority is touched, so a refused call leaves it unchanged.
    if (isThreadRunning()) {
        CParamException(CException::kParamError, "thread is running = %d", int(isThreadRunning())).Throw();
    }
    if (delta != 0) {
        // The sum is formed in 64 bits and clamped: INT_MAX - 1 plus 5 stays at INT_MAX instead of
        // overflowing.
        setPriority(int(std::clamp<int64_t>(int64_t(getPriority()) + delta, INT_MIN, INT_MAX)));
    }
    run(seconds);
}

void CPThread::setNSMultiThreaded() {
    if (NSThread::isMultiThreaded()) {
        return;
    }
    auto *target = new CIdleThreadTarget;
    try {
        NSThread::detachNewThreadSelector(&CIdleThreadTarget::doNothing, target, nullptr);
    } catch (const std::system_error &e) {
        target->release();
        throwThreadError(e.code().value(), "failed to create pthread");
    }
    target->release();
}

} // namespace tessik
