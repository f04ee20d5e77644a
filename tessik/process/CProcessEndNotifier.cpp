#include "tessik/process/CProcessEndNotifier.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace tessik {

namespace {

// How long one round of the worker's run loop lasts: the longest a stop
// that raced with the worker can wait.
constexpr CFTimeInterval kRunLoopRound = 0.5;

// Writes to the standard output and flushes, so the lines keep their order
// with what else the process writes.
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace

CProcessEndNotifier::CProcessEndNotifier(int pid) : m_pid(pid) {}

CProcessEndNotifier::~CProcessEndNotifier() {
    stopWaiting();
    sleepUntilThreadExits(true, 10);
    releaseTaskPort();
    say("CProcessEndNotifier::~CProcessEndNotifier\n");
}

void CProcessEndNotifier::startMonitoring() {
    if (!isThreadRunning()) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopRequested = false;
    }
    run(0.0);
}

void CProcessEndNotifier::stopMonitoring() { stopWaiting(); }

void CProcessEndNotifier::runOnce() {
    releaseTaskPort();
    mach_port_t task = MACH_PORT_NULL;
    if (const kern_return_t result = task_for_pid(mach_task_self(), m_pid, &task); result != KERN_SUCCESS) {
        internal::throwFailure<CParamException>(kinds::kParam, "task_for_pid failed: %d", result);
    }
    say("beginning process death notification run loop: pid: %d, task: %d\n", m_pid, int(task));
    CFMachPortContext context{0, this, nullptr, nullptr, nullptr};
    Boolean shouldFreeInfo = false;
    CFMachPortRef port = CFMachPortCreateWithPort(kCFAllocatorDefault, task, nullptr, &context, &shouldFreeInfo);
    if (shouldFreeInfo) {
        say("CFMachPortCreateWithPort: shouldFreeInfo came back as true, CFPort already existed, what am I supposed "
            "to do?\n");
    }
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_task = task;
        m_taskPort = port;
        stopped = m_stopRequested;
        if (port != nullptr && !stopped) {
            CFMachPortSetInvalidationCallBack(port, s_portInvalidCallback);
            m_runLoop = loop;
        }
    }
    if (port == nullptr) {
        releaseTaskPort();
        internal::throwFailure<CParamException>(kinds::kParam, "CFMachPortCreateWithPort failed: task %d", int(task));
    }
    if (!stopped) {
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port, 0);
        CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
        CFRelease(source);
        // Rounds, so that the stop flag is seen even if a stop came between
        // two runs; a loop with nothing left to serve has nothing to wait for.
        while (!stopRequested() &&
               CFRunLoopRunInMode(kCFRunLoopDefaultMode, kRunLoopRound, false) != kCFRunLoopRunFinished) {
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_runLoop = nullptr;
    }
    exit();
    if (m_processEndedFailure) {
        std::rethrow_exception(std::exchange(m_processEndedFailure, nullptr));
    }
}

void CProcessEndNotifier::processEnded() { say("CProcessEndNotifier:: Process id: %d has termianted\n", m_pid); }

void CProcessEndNotifier::stopWaiting() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopRequested = true;
    if (m_taskPort != nullptr) {
        CFMachPortSetInvalidationCallBack(m_taskPort, nullptr);
    }
    if (m_runLoop != nullptr) {
        CFRunLoopStop(m_runLoop);
        m_runLoop = nullptr;
    }
}

void CProcessEndNotifier::s_portInvalidCallback(CFMachPortRef, void *info) {
    auto *notifier = static_cast<CProcessEndNotifier *>(info);
    notifier->m_ended.store(1);
    say("About to call processEnded.... ");
    // An exception must not unwind through the run loop: runOnce re-throws it.
    try {
        notifier->processEnded();
    } catch (...) {
        notifier->m_processEndedFailure = std::current_exception();
    }
    say("Called it\n");
    notifier->stopWaiting();
}

void CProcessEndNotifier::releaseTaskPort() {
    CFMachPortRef port = nullptr;
    mach_port_t task = MACH_PORT_NULL;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        port = std::exchange(m_taskPort, nullptr);
        task = std::exchange(m_task, MACH_PORT_NULL);
    }
    // Outside the lock: releasing the port waits for a callout that may be
    // running, and the callout takes the lock.
    if (port != nullptr) {
        CFRelease(port);
    }
    if (task != MACH_PORT_NULL) {
        mach_port_deallocate(mach_task_self(), task);
    }
}

bool CProcessEndNotifier::stopRequested() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stopRequested;
}

} // namespace tessik
