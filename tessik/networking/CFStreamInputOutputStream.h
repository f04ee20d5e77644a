// CFStreamInputOutputStream: a write stream of the platform (CFStream.h),
// such as the FTP stream, standing where the framework expects one of its
// own streams. Global scope.
//
// It takes the platform stream over (releasing it when it goes) and opens it
// at construction; a stream the platform would not open stays unopened for
// good. It is write-only: it has no URL and no position, its size is -1, it
// never ends, a read answers -1 and leaves the buffer alone, and reset,
// setPosition and setStreamSize do nothing. A write hands the bytes on until
// all are taken or the platform takes nothing more (the short count is then
// the answer); a write of 0 bytes does not reach the platform.
//
// close ends the platform stream once and reports whether it went well (for
// the FTP stream: the server's final reply); without it, the destructor
// closes the stream and drops any failure. shutdown wakes the platform
// stream from any thread (CFWriteStreamWakeUp), so that a write blocked on
// another thread returns with its failure.
//
// Throws (as CException): CNullPointerException "Error: stream is null!" for
// a null stream; CParamException "Cannot write to unopenned stream" from a
// write or close of an unopened stream (a write of 0 bytes too);
// CFileException kind 0x03020400 with "System Error = %d {%s}" when the
// platform reports a failure, its error code as the error number (EIO when
// the code reads 0) whatever its domain. Bytes taken before a failing call
// stay taken and are not reported.
#pragma once

#include "platform/cf/CFStream.h"
#include "tessik/io/CInputOutputStream.h"

#include <cstdint>

class CFStreamInputOutputStream : public tessik::CInputOutputStream {
  public:
    explicit CFStreamInputOutputStream(__CFWriteStream *stream);
    ~CFStreamInputOutputStream() override;

    void setPosition(long long position) override;
    void setStreamSize(long long size) override;
    long long streamSize() override;
    bool endOfStream() override;
    void shutdown() override;
    // Closes the platform stream, once; throws its failure.
    void close();

  protected:
    void coreReset() override;
    int coreRead(tessik::CBufferRef &buffer) override;
    int coreWrite(const tessik::CBufferRef &buffer, int count) override;

  private:
    void checkOpened() const;
    // Throws when the platform stream reports a failure.
    void checkError() const;

    __CFWriteStream *const m_stream;
    const int32_t m_opened;
    bool m_closed = false;
};
