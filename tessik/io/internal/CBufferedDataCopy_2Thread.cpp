/*
 * Lets reading and writing overlap by passing a fixed set of buffers round two queues: the reader
 * takes free buffers and hands on full ones, and the writer returns them once written. The
 * constructor fills the free queue, initiateCopy starts both workers and kill detaches and stops
 * them. Progress is the writer's count, so bytes that are read but still queued do not show.
 */
#include "tessik/io/internal/CBufferedDataCopy_2Thread.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

namespace {
constexpr double kConstructorLockSeconds = 1.0;
} // namespace

CBufferedDataCopy_2Thread::CBufferedDataCopy_2Thread(int bufferSize, int32_t bufferCount)
    : m_readerDone(new tessik::CConditionalMutex(0, true)) {
    // No worker exists yet to compete for the new queue, so the time limit serves to turn an
    // unexpected wait into an exception.
    if (!m_freeQueue.lock(CQueuedIOThread::Queue::kQueueEmpty, kConstructorLockSeconds)) {
        tessik::CParamException(tessik::CException::kParamError,
                                "Deadlock trying to acquire the queue for constructor... this should never happen")
            .Throw();
    }
    try {
        for (int32_t i = 0; i < bufferCount; ++i) {
            m_freeQueue.pushBack(new CTransferBuffer(bufferSize));
        }
    } catch (...) {
        // A refused buffer size throws from the first CTransferBuffer. The queue is a member and
        // is destroyed as the exception leaves the constructor, so it must be unlocked first.
        m_freeQueue.unlock();
        throw;
    }
    m_freeQueue.unlock();
}

CBufferedDataCopy_2Thread::~CBufferedDataCopy_2Thread() {
    try {
        // The workers use the queues, which are members of this object, so they have to be stopped
        // before the members are destroyed.
        kill();
    } catch (const tessik::CException &e) {
        tessik::internal::reportSwallowedException("~CBufferedDataCopy_2Thread", e);
    }
}

void CBufferedDataCopy_2Thread::initiateCopy(const tessik::CInputOutputStreamRef &source,
                                             const tessik::CInputOutputStreamRef &destination, long long count,
                                             int priorityDelta) {
    tessik::throwIfNull(this, "this");
    const std::lock_guard<std::mutex> guard(m_workersLock);
    CBufferedDataCopy::initiateCopy(source, destination, count, priorityDelta);
    m_reader = new CQueuedIOThread(m_freeQueue, m_fullQueue, source, CQueuedIOThread::kReadAction, count, m_readerDone);
    // The queues are given in the opposite order to the reader's. m_done goes to the writer alone,
    // because full buffers may still be waiting when the reader has finished.
    m_writer = new CQueuedIOThread(m_fullQueue, m_freeQueue, destination, CQueuedIOThread::kWriteAction, count, m_done);
    // Both workers are made before either runs, so a failure in making the writer leaves no reader
    // running.
    m_reader->runWithPriority(0.0, priorityDelta);
    m_writer->runWithPriority(0.0, priorityDelta);
}

long long CBufferedDataCopy_2Thread::bytesCompleted() {
    tessik::throwIfNull(this, "this");
    WorkerRef reader;
    WorkerRef writer;
    {
        const std::lock_guard<std::mutex> guard(m_workersLock);
        reader = m_reader;
        writer = m_writer;
    }
    // The reader is asked as well because its failure stops the supply of full buffers, which in
    // the writer's count would look like a mere standstill.
    if (!reader.isNull()) {
        reader->safeToThrowThreadException();
    }
    if (writer.isNull()) {
        return 0;
    }
    writer->safeToThrowThreadException();
    return writer->bytesCompleted();
}

void CBufferedDataCopy_2Thread::kill() {
    tessik::throwIfNull(this, "this");
    WorkerRef reader;
    WorkerRef writer;
    bool copyWritten = false;
    {
        const std::lock_guard<std::mutex> guard(m_workersLock);
        reader = m_reader;
        writer = m_writer;
        m_reader = nullptr;
        m_writer = nullptr;
        copyWritten = !writer.isNull() && writer->bytesCompleted() >= m_bytesToCopy;
    }
    stopWorkers({reader, writer}, copyWritten);
}
