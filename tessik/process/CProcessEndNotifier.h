// tessik::CProcessEndNotifier: watches one other process and reports, once,
// that it has ended.
//
// startMonitoring starts a worker thread (CPThread) that obtains the task
// port of the process, wraps it in a run-loop port and runs the thread's
// run loop until the port becomes invalid, which happens when the process
// ends (a zombie counts as ended). The worker then calls the virtual
// processEnded on its own thread, once, and stops. Each startMonitoring
// watches once; the ended flag, once set, stays set.
//
// Standard output: the worker prints "beginning process death notification
// run loop: pid: %d, task: %d" when it starts waiting, and around
// processEnded "About to call processEnded.... " then "Called it"; the
// default processEnded prints "CProcessEndNotifier:: Process id: %d has
// termianted"; the destructor prints "CProcessEndNotifier::~CProcessEndNotifier".
// Each is written and flushed at once.
//
// stopMonitoring asks the worker to stop waiting without processEnded, at
// any moment from any thread (a stop that comes before the worker reaches
// its run loop is kept), and returns without waiting; the worker stops
// within half a second. The destructor stops the worker, waits for it and
// gives the task port back. processEnded runs on the worker, so a derived
// class whose processEnded uses its own members calls stopMonitoring() and
// sleepUntilThreadExits(true, ...) in its own destructor.
//
// Failures end the worker with the exception kept (safeToThrowThreadException):
// CParamException "task_for_pid failed: %d" (the host's result, 5 for a
// process that does not exist or that the caller may not signal), and
// CParamException "CFMachPortCreateWithPort failed: task %d" when no port
// can be made; an exception thrown by processEnded is kept the same way.
// startMonitoring on a running notifier throws as CThread::run does.
#pragma once

#include "platform/cf/CFMachPort.h"
#include "platform/cf/CFRunLoop.h"
#include "tessik/concurrency/CPThread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

namespace tessik {

class CProcessEndNotifier : public CPThread {
  public:
    explicit CProcessEndNotifier(int pid);
    ~CProcessEndNotifier() override;

    void startMonitoring();
    void stopMonitoring();

    void runOnce() override;
    // Called once on the worker thread when the process has ended.
    virtual void processEnded();

    // Detaches the death callout from the port and stops the worker's run
    // loop, or keeps the stop for a worker that has not reached it yet.
    void stopWaiting();
    // The port's invalidation callout; info is the notifier.
    static void s_portInvalidCallback(CFMachPortRef port, void *info);

  private:
    // Gives back the task port and its port object, if any.
    void releaseTaskPort();
    bool stopRequested();

    const int m_pid;
    std::atomic<int32_t> m_ended{0};
    // Guards the task port, its object, the run loop and the stop flag,
    // which the owner's stopWaiting reads while the worker sets them.
    std::mutex m_lock;
    mach_port_t m_task = MACH_PORT_NULL;
    CFMachPortRef m_taskPort = nullptr;
    CFRunLoopRef m_runLoop = nullptr; // not retained
    bool m_stopRequested = false;
    // What processEnded threw, re-thrown by runOnce (worker thread only).
    std::exception_ptr m_processEndedFailure;
};

} // namespace tessik
