/*
 * Runs a worker's steps on its own thread and reports the outcome to the owner through atomics and
 * one exception guarded by a mutex. The owner's run sets the interval, state 1 and a cleared exit
 * flag, then calls createThread. The new thread enters runThread, which stores 2, loops, and
 * leaves through one of two ending methods. Both settle the kept exception before storing 0, so an
 * owner that sees 0 finds the run's outcome in safeToThrowThreadException.
 */
#include "tessik/concurrency/CThread.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <typeinfo>
#include <unistd.h>

namespace tessik {

namespace {
constexpr int64_t kMicrosecondsPerSecond = 1000000;
// Times a million this is about 2.1e15, so the interval in microseconds fits an int64_t.
constexpr double kLongestPause = 2147483647.0;
} // namespace

CThread::~CThread() {
    if (!isThreadRunning()) {
        return;
    }
    // Built only for its message: an exception leaving a destructor would terminate the process.
    CParamException error(CException::kParamError,
                          "CThread destructor [class = %s]: thread is still running, which is illegal",
                          typeid(CThread).name());
    std::fprintf(stderr, "%s\n", error.getMessage());
    // The worker thread must not go on using a destroyed object.
    m_exitASAP.store(true);
    while (isThreadRunning()) {
        usleep(1000);
    }
}

void CThread::run(double seconds) {
    throwIfNull(this, "this");
    if (isThreadRunning()) {
        CParamException(CException::kParamError, "thread is running = %d", int(isThreadRunning())).Throw();
    }
    setSleepInterval(seconds);
    // Both stores come before createThread: a later 1 could overwrite the worker's own 2 or 0, and
    // an exit request left from the last run would end the loop before its first step.
    m_threadRunState.store(1);
    m_exitASAP.store(false);
    try {
        createThread();
    } catch (...) {
        // Owners poll the state: a worker that never started must not look
        // as if it were starting.
        m_threadRunState.store(0);
        throw;
    }
}

void CThread::setSleepInterval(double seconds) {
    throwIfNull(this, "this");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(seconds >= 0.0 && seconds <= kLongestPause)) {
        CParamException(CException::kParamError, "sleep interval must be between 0 and 2147483647 seconds (%g)",
                        seconds)
            .Throw();
    }
    const double whole = std::floor(seconds);
    // 1.25 gives 1 and 250000, stored as 1250000. A fraction that rounds up to 1000000 simply
    // carries into the next second in the sum.
    const int64_t microseconds = std::llround((seconds - whole) * double(kMicrosecondsPerSecond));
    m_sleepInterval.store(int64_t(whole) * kMicrosecondsPerSecond + microseconds);
}

void CThread::exit() {
    throwIfNull(this, "this");
    m_exitASAP.store(true);
}

void CThread::sleepUntilThreadExits(bool callExit, unsigned int fractionOfASecond) {
    throwIfNull(this, "this");
    if (fractionOfASecond == 0 || fractionOfASecond >= kMicrosecondsPerSecond) {
        CParamException(CException::kParamError,
                        "fractionOfASecond parameter must be between 0 and 1 million (not inclusive)!")
            .Throw();
    }
    if (callExit) {
        exit();
    }
    while (isThreadRunning()) {
        usleep(fractionOfASecond);
    }
}

bool CThread::safeToThrowThreadException() {
    CException kept;
    {
        std::lock_guard<std::mutex> lock(m_exceptionLock);
        if (!m_threadException.notPlaceholder()) {
            return false;
        }
        m_threadException.concatMessage("thread terminated due to exception");
        // Copied under the lock but thrown after its release.
        kept = m_threadException;
    }
    kept.Throw();
}

void CThread::runThread() {
    m_threadRunState.store(2);
    try {
        while (!m_exitASAP.load()) {
            runOnce();
            pauseAfterStep();
        }
    } catch (const CException &e) {
        threadIsExitingAbnormally(e);
        return;
    } catch (const std::exception &e) {
        threadIsExitingAbnormally(CParamException(CException::kParamError,
                                                  "runOnce threw an exception that is not a CException: %s", e.what()));
        return;
    } catch (...) {
        threadIsExitingAbnormally(
            CParamException(CException::kParamError, "runOnce threw an exception that is not a CException"));
        return;
    }
    threadIsExiting();
}

void CThread::pauseAfterStep() const {
    const int64_t interval = m_sleepInterval.load();
    if (interval == 0) {
        return;
    }
    // 1250000 becomes 1 s and 250000000 ns; the remainder keeps the nanoseconds below one second,
    // as nanosleep requires.
    timespec remaining{time_t(interval / kMicrosecondsPerSecond), long(interval % kMicrosecondsPerSecond) * 1000};
    // A signal cuts the sleep short; sleep out the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void CThread::threadIsExiting() {
    {
        // The inner scope unlocks the mutex before 0 is stored, since the owner may then destroy
        // it.
        std::lock_guard<std::mutex> lock(m_exceptionLock);
        m_threadException = CException();
    }
    m_threadRunState.store(0);
}

void CThread::threadIsExitingAbnormally(const CException &e) {
    {
        std::lock_guard<std::mutex> lock(m_exceptionLock);
        m_threadException = e;
    }
    m_threadRunState.store(0);
}

} // namespace tessik
