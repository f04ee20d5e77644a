/*
 * Runs the whole copy on one worker, which initiateCopy starts and kill detaches and stops.
 * m_workersLock guards the worker reference. bytesCompleted and kill take their own reference
 * under the lock and go on without it, so the worker stays alive for them even when another thread
 * clears the member.
 */
#include "tessik/io/internal/CBufferedDataCopy_1Thread.h"

#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

CBufferedDataCopy_1Thread::CBufferedDataCopy_1Thread(int bufferSize) : m_bufferSize(bufferSize) {}

CBufferedDataCopy_1Thread::~CBufferedDataCopy_1Thread() {
    try {
        // An exception leaving a destructor would end the program, so a CException from kill is
        // reported instead.
        kill();
    } catch (const tessik::CException &e) {
        tessik::internal::reportSwallowedException("~CBufferedDataCopy_1Thread", e);
    }
}

void CBufferedDataCopy_1Thread::initiateCopy(const tessik::CInputOutputStreamRef &source,
                                             const tessik::CInputOutputStreamRef &destination, long long count,
                                             int priorityDelta) {
    tessik::throwIfNull(this, "this");
    const std::lock_guard<std::mutex> guard(m_workersLock);
    CBufferedDataCopy::initiateCopy(source, destination, count, priorityDelta);
    // A buffer size below 1 throws here, before any thread runs.
    m_thread = new CDataCopyThread(m_bufferSize, count, source, destination, m_done);
    m_thread->runWithPriority(0.0, priorityDelta);
}

long long CBufferedDataCopy_1Thread::bytesCompleted() {
    tessik::throwIfNull(this, "this");
    tessik::CSharedObjectRef<CDataCopyThread> thread;
    {
        const std::lock_guard<std::mutex> guard(m_workersLock);
        thread = m_thread;
    }
    if (thread.isNull()) {
        return 0;
    }
    thread->safeToThrowThreadException();
    return thread->bytesCompleted();
}

void CBufferedDataCopy_1Thread::kill() {
    tessik::throwIfNull(this, "this");
    tessik::CSharedObjectRef<CDataCopyThread> thread;
    bool copyWritten = false;
    {
        const std::lock_guard<std::mutex> guard(m_workersLock);
        thread = m_thread;
        m_thread = nullptr;
        // Read before the worker is stopped, to tell stopWorkers whether the whole count had been
        // written by then. A second kill finds no worker and passes false.
        copyWritten = !thread.isNull() && thread->bytesCompleted() >= m_bytesToCopy;
    }
    stopWorkers({thread}, copyWritten);
}
