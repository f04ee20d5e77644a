/*
 * Carries the part of a background copy that does not depend on how many workers there are:
 * keeping the streams and count, waiting for the end, and stopping workers. The variants supply
 * bytesCompleted and the workers. Waiters learn of the end either from the byte count or from the
 * completion signal.
 */
#include "tessik/io/CBufferedDataCopy.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/io/internal/CopySteps.h"

namespace tessik {

namespace {
// How long waitUntilDone waits for the completion signal before it asks the
// workers again whether one has failed (a failed worker gives no signal).
constexpr double kWaitRound = 0.05;
constexpr unsigned int kExitPollMicroseconds = 1000;
} // namespace

CBufferedDataCopy::CBufferedDataCopy()
    : m_bytesToCopy(0), m_done(new CConditionalMutex(internal::kCopyNotDone, true)) {}

CBufferedDataCopy::~CBufferedDataCopy() = default;

// Takes no lock itself: the caller already holds m_workersLock, which is not recursive.
void CBufferedDataCopy::initiateCopy(const CInputOutputStreamRef &source, const CInputOutputStreamRef &destination,
                                     long long count, int) {
    throwIfNull(this, "this");
    throwIfNull(source.get(), "source");
    throwIfNull(destination.get(), "destination");
    if (count < 0) {
        CParamException(CException::kParamError, "count must not be negative (%lld)", count).Throw();
    }
    // The completion signal is never taken back, so a second copy could not
    // tell its waiters anything.
    if (!m_source.isNull()) {
        CParamException(CException::kParamError, "a copier carries out one copy: initiateCopy was already called")
            .Throw();
    }
    // Stored only after every check has passed, so a refused call changes nothing.
    m_bytesToCopy = count;
    m_source = source;
    m_destination = destination;
}

// A count of 0 is done at once. After kill, bytesCompleted is 0, so a positive count reads as not
// done.
bool CBufferedDataCopy::isDone() {
    throwIfNull(this, "this");
    return bytesCompleted() >= m_bytesToCopy;
}

void CBufferedDataCopy::waitUntilDone() {
    throwIfNull(this, "this");
    while (!isDone()) {
        // This is also the way out after a kill, when isDone stays false but the signal has been
        // given.
        if (m_done->lockWithTimeoutWhenValueSet(internal::kCopyDone, kWaitRound)) {
            // The value stays 1, so every other waiter gets through too.
            m_done->unlock();
            // Called for its exception, not its answer: a worker's failure is thrown here.
            isDone();
            return;
        }
    }
}

double CBufferedDataCopy::readThroughput() {
    throwIfNull(this, "this");
    const std::lock_guard<std::mutex> guard(m_workersLock);
    return m_source.isNull() ? 0.0 : m_source->throughput();
}

double CBufferedDataCopy::writeThroughput() {
    throwIfNull(this, "this");
    const std::lock_guard<std::mutex> guard(m_workersLock);
    return m_destination.isNull() ? 0.0 : m_destination->throughput();
}

void CBufferedDataCopy::stopWorkers(std::initializer_list<CThreadRef> workers, bool copyWritten) {
    bool running = false;
    // Every worker is asked to exit before any is waited for, so they wind down together.
    for (const CThreadRef &worker : workers) {
        if (!worker.isNull()) {
            worker->exit();
            running = running || worker->isThreadRunning();
        }
    }
    // Must come before the waiting below, which could not end while a worker is blocked in a
    // stream. It takes m_workersLock, so the caller must not hold that lock.
    if (running && !copyWritten) {
        shutDownStreams();
    }
    for (const CThreadRef &worker : workers) {
        if (!worker.isNull()) {
            worker->sleepUntilThreadExits(true, kExitPollMicroseconds);
        }
    }
    // Given last, so a waiter it wakes finds the workers stopped.
    internal::signalCopyDone(*m_done);
}

void CBufferedDataCopy::shutDownStreams() {
    const std::lock_guard<std::mutex> guard(m_workersLock);
    // One test covers both streams, since initiateCopy sets them together.
    if (!m_source.isNull()) {
        m_source->shutdown();
        m_destination->shutdown();
    }
}

} // namespace tessik
