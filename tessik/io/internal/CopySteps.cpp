/*
 * Moves data between streams and transfer buffers for copy workers, counting against the size of
 * the whole copy. readIntoBuffer sets the valid count that tells how much of a buffer is to be
 * written, and writeWhole advances the shared atomic counter as it goes. Failures are thrown with
 * the progress so far.
 */
#include "tessik/io/internal/CopySteps.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>

namespace tessik::internal {

void failIfEnded(CInputOutputStream &stream, int64_t done, int64_t total) {
    if (!stream.endOfStream()) {
        return;
    }
    throwFailure<CIOException>(kinds::kStreamOutOfData,
                               "Read stream ran out of data before all bytes processed, amount done: %lld, "
                               "total: %lld",
                               static_cast<long long>(done), static_cast<long long>(total));
}

int readIntoBuffer(CInputOutputStream &source, CTransferBufferRef &buffer, int64_t done, int64_t total) {
    // With 90 of 100 bytes done, a read of 16 counts as 10; the surplus lies in the buffer beyond
    // the valid count.
    const int count = int(std::min<int64_t>(source.read(buffer), total - done));
    buffer->setValidCount(count);
    return count;
}

void writeWhole(CInputOutputStream &destination, const CBufferRef &buffer, int count, std::atomic<int64_t> &done,
                int64_t total) {
    int written = 0;
    while (written < count) {
        // A stream writes from the start of a buffer: the rest of a short
        // write is reached through a buffer that wraps it, without a copy.
        const CBufferRef rest =
            written == 0 ? buffer : CBufferRef(new CBuffer(buffer->getBufferPtr() + written, count - written, false));
        const int step = destination.write(rest, count - written);
        if (step <= 0) {
            // A destination at its end gets the end-of-stream failure; the one below is for a
            // stream that merely made no progress.
            failIfEnded(destination, done.load(), total);
            throwFailure<CFileException>(kinds::kFileWrite,
                                         "Write stream took no bytes before all bytes processed, amount done: "
                                         "%lld, total: %lld",
                                         static_cast<long long>(done.load()), static_cast<long long>(total));
        }
        written += step;
        // Added after each write, so the total is right even if a later one throws.
        done.fetch_add(step);
    }
}

void signalCopyDone(CConditionalMutex &done) {
    done.lockWithBlocking();
    done.unlockAndSetValue(kCopyDone);
}

} // namespace tessik::internal
