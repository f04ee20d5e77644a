// tessik::CBufferedDataCopy: moves a byte count from one stream to another in
// the background, through fixed-size transfer buffers, on worker threads of
// its own. Held through tessik::CSharedObjectRef<CBufferedDataCopy>.
//
// NewBufferedDataCopy(bufferSize, bufferCount) makes the copier:
// CBufferedDataCopy_1Thread (one worker with one buffer) for a count below 2,
// CBufferedDataCopy_2Thread (a reader and a writer passing bufferCount
// buffers) otherwise. A copier carries out one copy: initiateCopy once, then
// any number of bytesCompleted, isDone, waitUntilDone and throughput calls;
// kill at any time, from any thread; release (which kills). Every buffer is
// made before the copy starts and zero-filled once.
//
// The source may be read past the count by less than one buffer; those bytes
// are never written. A worker writes the whole of every buffer before it
// counts it done. The copy ends with an exception when the source or the
// destination reaches its end first, or a write makes no progress on a
// destination that has not ended. A worker's failure ends it; the next
// bytesCompleted, isDone or waitUntilDone throws it on the caller's thread
// with "thread terminated due to exception" appended (once more each time),
// until kill releases the workers. waitUntilDone returns once the copy has
// completed or been killed, and throws a failure as soon as it happens.
// kill asks the workers to stop and returns once they have: within about a
// second for a worker waiting for a buffer; a worker blocked in a stream's
// read or write is freed by shutting the copy's streams down (shutdown, only
// when the copy has not written its count). After kill, bytesCompleted is 0.
//
// The throughputs are the source's and the destination's own (bytes per
// second of their core operations), 0.0 before initiateCopy.
//
// Throws (as CException): CNullPointerException "Error: this is null!",
// "Error: source is null!", "Error: destination is null!"; CParamException
// "count must not be negative (%lld)", and "a copier carries out one copy:
// initiateCopy was already called" for a second initiateCopy; CParamException
// "transfer buffer size must be greater than zero (%d)" from the factory
// (two threads) or initiateCopy (one thread); starting a worker
// thread's failures (a worker started by then runs until kill); the workers'
// failures as above (tessik/io/internal/CopySteps.h and the streams').
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/concurrency/CConditionalMutex.h"
#include "tessik/concurrency/CThread.h"
#include "tessik/io/CInputOutputStream.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace tessik {

class CBufferedDataCopy : public CSharedObject {
  public:
    CBufferedDataCopy(const CBufferedDataCopy &) = delete;
    CBufferedDataCopy &operator=(const CBufferedDataCopy &) = delete;
    ~CBufferedDataCopy() override;

    // A new copier, not yet referenced; the arguments are checked by the
    // variant that makes the buffers.
    static CBufferedDataCopy *NewBufferedDataCopy(int bufferSize, int32_t bufferCount);

    // Keeps the two streams (references, not copies) and the count. The
    // variants call it first, holding m_workersLock, then start their
    // workers with priorityDelta added to their priority.
    virtual void initiateCopy(const CInputOutputStreamRef &source, const CInputOutputStreamRef &destination,
                              long long count, int priorityDelta);
    // The bytes written to the destination so far.
    virtual long long bytesCompleted() = 0;
    virtual bool isDone();
    virtual void waitUntilDone();
    virtual void kill() = 0;
    virtual double readThroughput();
    virtual double writeThroughput();

  protected:
    CBufferedDataCopy();

    // The end of every kill, with the workers already taken out of the
    // variant: asks each to exit, frees any blocked in a stream unless
    // the copy has written its count (copyWritten), waits until each has
    // stopped, then gives the completion signal. Null workers are skipped.
    void stopWorkers(std::initializer_list<CThreadRef> workers, bool copyWritten);

    CInputOutputStreamRef m_source;
    CInputOutputStreamRef m_destination;
    long long m_bytesToCopy;
    // 0 until the copy has written its count or has been killed, then 1.
    CConditionalMutexRef m_done;
    // Guards the streams and the variants' worker references, which kill may
    // change on another thread.
    std::mutex m_workersLock;

  private:
    void shutDownStreams();
};

} // namespace tessik
