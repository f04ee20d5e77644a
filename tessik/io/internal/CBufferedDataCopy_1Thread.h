// CBufferedDataCopy_1Thread: the copier of tessik::CBufferedDataCopy with one
// worker (CDataCopyThread) and one transfer buffer of bufferSize bytes, made
// when the copy starts. Global scope.
//
// Everything a caller may rely on, and what it throws, is in
// tessik/io/CBufferedDataCopy.h; initiateCopy also throws CParamException
// "transfer buffer size must be greater than zero (%d)".
#pragma once

#include "tessik/io/CBufferedDataCopy.h"
#include "tessik/io/internal/CDataCopyThread.h"

#include <cstdint>

class CBufferedDataCopy_1Thread : public tessik::CBufferedDataCopy {
  public:
    explicit CBufferedDataCopy_1Thread(int bufferSize);
    ~CBufferedDataCopy_1Thread() override;

    void initiateCopy(const tessik::CInputOutputStreamRef &source, const tessik::CInputOutputStreamRef &destination,
                      long long count, int priorityDelta) override;
    long long bytesCompleted() override;
    void kill() override;

  private:
    int32_t m_bufferSize;
    // Null until initiateCopy and after kill.
    tessik::CSharedObjectRef<CDataCopyThread> m_thread;
};
