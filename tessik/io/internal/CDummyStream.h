// CDummyStream: the stream of "dummy" URLs, which moves no data. Global
// scope.
//
// It counts a position against a size (0: unbounded; a negative size counts
// as 0). As a source it answers full buffers without touching their bytes,
// as a destination it takes and discards; with a size, the answers stop at
// the bytes left, never below 0, and the stream ends once its position
// reaches the size. An unbounded stream never moves or ends. reset brings
// the position back to 0; setPosition changes nothing. It never throws on
// its own.
#pragma once

#include "tessik/io/CInputOutputStream.h"

#include <cstdint>

class CDummyStream : public tessik::CInputOutputStream {
  public:
    CDummyStream(const CURLRef &url, long long size);
    ~CDummyStream() override;

    void setPosition(long long position) override;
    void setStreamSize(long long size) override;
    long long streamSize() override;
    bool endOfStream() override;

  protected:
    void coreReset() override;
    int coreRead(tessik::CBufferRef &buffer) override;
    int coreWrite(const tessik::CBufferRef &buffer, int count) override;

  private:
    // How many of count bytes pass, moving the position by that many.
    int pass(int count);

    int64_t m_streamSize;
    int64_t m_position;
};
