// CDataCopyThread: the one worker of CBufferedDataCopy_1Thread. Global scope.
//
// It owns one transfer buffer (made, zero-filled, by the constructor) and
// each step reads it full from the source and writes the bytes still to copy
// out whole to the destination, so reading and writing never overlap. Once
// its count is written it gives the copier's completion signal and asks
// itself to exit. It does not start itself: the copier runs it.
//
// A step throws (ending the worker, which keeps the exception) when the
// source or the destination has ended before the count, when a write makes
// no progress, and when a stream fails: tessik/io/internal/CopySteps.h. The
// constructor throws CTransferBuffer's size error.
#pragma once

#include "tessik/concurrency/CConditionalMutex.h"
#include "tessik/concurrency/CPThread.h"
#include "tessik/io/CInputOutputStream.h"
#include "tessik/io/CTransferBuffer.h"

#include <atomic>
#include <cstdint>

class CDataCopyThread : public tessik::CPThread {
  public:
    CDataCopyThread(int bufferSize, long long count, const tessik::CInputOutputStreamRef &source,
                    const tessik::CInputOutputStreamRef &destination, const tessik::CConditionalMutexRef &done);
    ~CDataCopyThread() override;

    void runOnce() override;
    // The bytes written to the destination; any thread may ask.
    virtual long long bytesCompleted();

  private:
    std::atomic<int64_t> m_bytesDone;
    const int64_t m_bytesToCopy;
    CTransferBufferRef m_buffer;
    tessik::CInputOutputStreamRef m_source;
    tessik::CInputOutputStreamRef m_destination;
    tessik::CConditionalMutexRef m_done;
};
