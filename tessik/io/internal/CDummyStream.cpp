/*
 * Sends reads and writes alike through pass, which limits them to what is left of the size and
 * advances one shared position, while negative sizes become 0 on entry and a size of 0 lifts the
 * limit.
 */
#include "tessik/io/internal/CDummyStream.h"

#include "tessik/base/Guards.h"

#include <algorithm>

CDummyStream::CDummyStream(const CURLRef &url, long long size) : m_streamSize(std::max(size, 0LL)), m_position(0) {
    setURL(new CURL(*url));
}

CDummyStream::~CDummyStream() = default;

void CDummyStream::setPosition(long long) { tessik::throwIfNull(this, "this"); }

void CDummyStream::setStreamSize(long long size) {
    tessik::throwIfNull(this, "this");
    m_streamSize = std::max(size, 0LL);
}

long long CDummyStream::streamSize() {
    tessik::throwIfNull(this, "this");
    return m_streamSize;
}

bool CDummyStream::endOfStream() {
    tessik::throwIfNull(this, "this");
    return m_streamSize > 0 && m_position >= m_streamSize;
}

void CDummyStream::coreReset() { m_position = 0; }

int CDummyStream::coreRead(tessik::CBufferRef &buffer) { return pass(buffer->getCapacity()); }

int CDummyStream::coreWrite(const tessik::CBufferRef &, int count) { return pass(count); }

int CDummyStream::pass(int count) {
    if (m_streamSize == 0) {
        return count;
    }
    // setStreamSize can set a size below the position, and the max turns that negative difference
    // into 0. With size 10 and position 8, a request for 4 passes 2 and the next passes 0.
    const int64_t left = std::max<int64_t>(m_streamSize - m_position, 0);
    const int passed = int(std::min<int64_t>(count, left));
    m_position += passed;
    return passed;
}
