// CQueuedIOThread: one worker of CBufferedDataCopy_2Thread, the reader or the
// writer. Global scope.
//
// Each step takes one transfer buffer from its input queue (waiting at most
// 1.0 second for one, so that an exit request is seen; it looks for one for
// 50 microseconds, yielding the processor, before it sleeps), reads it full from
// its stream (kReadAction; the valid count becomes what was read, cut to the
// bytes still to copy) or writes its valid bytes out whole (kWriteAction),
// and gives it to its output queue. Once its count is done it asks itself to
// exit; the writer first gives the copier's completion signal. The queues
// belong to the copier, which outlives the worker's run. It does not start
// itself: the copier runs it.
//
// A step throws (ending the worker, which keeps the exception) when its own
// stream has ended before the count, when a write makes no progress, and
// when the stream fails: tessik/io/internal/CopySteps.h. A buffer taken by a
// step that throws leaves circulation with it.
#pragma once

#include "tessik/concurrency/CConditionalMutex.h"
#include "tessik/concurrency/CPThread.h"
#include "tessik/io/CConcurrentQueue.h"
#include "tessik/io/CInputOutputStream.h"
#include "tessik/io/CTransferBuffer.h"

#include <atomic>
#include <cstdint>

class CQueuedIOThread : public tessik::CPThread {
  public:
    using Queue = tessik::CConcurrentQueue<CTransferBufferRef>;

    enum action : int32_t {
        kReadAction = 1,
        kWriteAction = 2,
    };

    CQueuedIOThread(Queue &inputQueue, Queue &outputQueue, const tessik::CInputOutputStreamRef &stream, action whatToDo,
                    long long count, const tessik::CConditionalMutexRef &done);
    ~CQueuedIOThread() override;

    void runOnce() override;
    // The bytes read and queued (reader) or written (writer); any thread may
    // ask.
    virtual long long bytesCompleted();

  private:
    // The front buffer of the input queue, or null when none came within the
    // wait.
    CTransferBufferRef takeBuffer();
    void giveBuffer(const CTransferBufferRef &buffer);

    Queue &m_inputQueue;
    Queue &m_outputQueue;
    tessik::CInputOutputStreamRef m_stream;
    const action m_action;
    std::atomic<int64_t> m_bytesDone;
    const int64_t m_bytesToCopy;
    tessik::CConditionalMutexRef m_done;
};
