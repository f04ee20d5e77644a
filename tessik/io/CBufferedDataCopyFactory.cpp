#include "tessik/io/CBufferedDataCopy.h"

#include "tessik/io/internal/CBufferedDataCopy_1Thread.h"
#include "tessik/io/internal/CBufferedDataCopy_2Thread.h"

namespace tessik {

// A copier of one worker for fewer than two buffers, else one of two workers
// sharing the buffers.
CBufferedDataCopy *CBufferedDataCopy::NewBufferedDataCopy(int bufferSize, int32_t bufferCount) {
    if (bufferCount < 2) {
        return new CBufferedDataCopy_1Thread(bufferSize);
    }
    return new CBufferedDataCopy_2Thread(bufferSize, bufferCount);
}

} // namespace tessik
