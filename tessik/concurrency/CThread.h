// tessik::CThread: the base of every worker.
//
// A worker is a shared object that runs one step, runOnce, over and over on a
// thread of its own (started by createThread, which CPThread and CNSThread
// supply) until it is asked to stop (exit) or a step throws. run(seconds)
// starts it, pausing `seconds` after every step (none for 0). The run state
// is 0 stopped, 1 starting (set by run), 2 running (set by the loop); owners
// learn of the end by polling it (sleepUntilThreadExits); nothing joins.
// The exit request is tested before the first step and after each step's
// pause, so stopping takes at most one step, one pause and one poll.
//
// A step that throws tessik::CException ends the loop at once; the worker
// keeps a copy, and safeToThrowThreadException re-throws it on the owner's
// thread with "thread terminated due to exception" appended (once more at
// every call). An exception of another type ends the loop the same way and
// is kept as a CParamException that names it. A normal end clears the kept
// exception; run does not, so one kept from an earlier run stays until the
// next run ends. The worker's last access to its object at the end of a run
// is the store of state 0: an owner that sees 0 may drop the object at once.
//
// Throws (as CException): CNullPointerException "Error: this is null!";
// CParamException "thread is running = 1" for run on a running worker,
// "fractionOfASecond parameter must be between 0 and 1 million (not
// inclusive)!", and for a pause that is negative, not a number or above
// 2^31 - 1 seconds; createThread's exceptions leave run with the state back
// at 0. Destroying a running worker is a programming error: the destructor
// reports "CThread destructor [class = N6tessik7CThreadE]: thread is still
// running, which is illegal" on the standard error stream, asks the worker to
// stop and waits for it; it never throws.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tessik {

class CThread : public CSharedObject {
  public:
    CThread() = default;
    CThread(const CThread &) = delete;
    CThread &operator=(const CThread &) = delete;
    ~CThread() override;

    // Starts a thread whose body calls runThread.
    virtual void createThread() = 0;
    // One step of work; the base version does nothing.
    virtual void runOnce() {}

    void run(double seconds);
    void setSleepInterval(double seconds);
    void exit();
    bool isThreadRunning() const { return m_threadRunState.load() != 0; }
    bool isThreadExiting() const { return m_exitASAP.load(); }
    // Optionally requests the exit, then polls every fractionOfASecond
    // microseconds until the run state is 0. There is no time limit.
    void sleepUntilThreadExits(bool callExit, unsigned int fractionOfASecond);
    // Throws the kept exception, or returns false when there is none.
    bool safeToThrowThreadException();

    // The loop; called by the body of the thread that createThread started.
    void runThread();

  protected:
    // The two ends of a run, on the worker's thread: each settles the kept
    // exception, then stores state 0 as its last access to the object.
    void threadIsExiting();
    void threadIsExitingAbnormally(const CException &e);

  private:
    void pauseAfterStep() const;

    std::atomic<int32_t> m_threadRunState{0};
    // The owner may read the kept exception while the worker writes it.
    std::mutex m_exceptionLock;
    CException m_threadException;
    // The pause after each step, in microseconds.
    std::atomic<int64_t> m_sleepInterval{0};
    std::atomic<bool> m_exitASAP{false};
};

class CThreadRef : public CSharedObjectRef<CThread> {
  public:
    using CSharedObjectRef<CThread>::CSharedObjectRef;
    CThreadRef(const CSharedObjectRef<CThread> &other) : CSharedObjectRef<CThread>(other) {} // NOLINT
};

} // namespace tessik
