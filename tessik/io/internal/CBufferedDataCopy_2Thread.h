// CBufferedDataCopy_2Thread: the copier of tessik::CBufferedDataCopy with a
// reader and a writer (two CQueuedIOThreads) that pass bufferCount transfer
// buffers of bufferSize bytes between a free queue and a full queue, so that
// reading and writing overlap and the reader runs ahead of the writer by at
// most the number of buffers. The buffers are made by the constructor, in
// the free queue. Global scope.
//
// Everything a caller may rely on, and what it throws, is in
// tessik/io/CBufferedDataCopy.h; the constructor also throws CParamException
// "transfer buffer size must be greater than zero (%d)", and "Deadlock trying to acquire the queue for constructor...
// this should never happen" if its new free queue cannot be locked within 1.0 second.
#pragma once

#include "tessik/io/CBufferedDataCopy.h"
#include "tessik/io/internal/CQueuedIOThread.h"

#include <cstdint>

class CBufferedDataCopy_2Thread : public tessik::CBufferedDataCopy {
  public:
    CBufferedDataCopy_2Thread(int bufferSize, int32_t bufferCount);
    ~CBufferedDataCopy_2Thread() override;

    void initiateCopy(const tessik::CInputOutputStreamRef &source, const tessik::CInputOutputStreamRef &destination,
                      long long count, int priorityDelta) override;
    long long bytesCompleted() override;
    void kill() override;

  private:
    using WorkerRef = tessik::CSharedObjectRef<CQueuedIOThread>;

    CQueuedIOThread::Queue m_freeQueue;
    CQueuedIOThread::Queue m_fullQueue;
    // Null until initiateCopy and after kill.
    WorkerRef m_reader;
    WorkerRef m_writer;
    // The reader's completion signal, which nothing waits on.
    tessik::CConditionalMutexRef m_readerDone;
};
