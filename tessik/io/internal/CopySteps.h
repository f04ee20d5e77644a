// The steps that the copy engine's workers share: reading a transfer buffer,
// writing it out whole, the end-of-stream check and the completion signal.
//
// Counts are of the whole copy: done is what the calling worker has moved so
// far, total the copy's byte count.
//
// Throws (as CException): CIOException kind 0x03010000 "Read stream ran out
// of data before all bytes processed, amount done: %lld, total: %lld" for a
// stream at its end; CFileException kind 0x03020400 "Write stream took no
// bytes before all bytes processed, amount done: %lld, total: %lld" for a
// write that made no progress on a destination not at its end; the streams'
// own failures pass on.
#pragma once

#include "tessik/concurrency/CConditionalMutex.h"
#include "tessik/io/CInputOutputStream.h"
#include "tessik/io/CTransferBuffer.h"

#include <atomic>
#include <cstdint>

namespace tessik::internal {

// The values of a copier's completion signal: it starts at kCopyNotDone and
// becomes kCopyDone, which stays.
constexpr int kCopyNotDone = 0;
constexpr int kCopyDone = 1;

// Throws the end-of-stream failure when the stream has ended.
void failIfEnded(CInputOutputStream &stream, int64_t done, int64_t total);

// Reads the source into the buffer and answers the count, cut to the bytes
// still to copy; the buffer's valid count becomes that count.
int readIntoBuffer(CInputOutputStream &source, CTransferBufferRef &buffer, int64_t done, int64_t total);

// Writes the first count bytes of the buffer to the destination, going on
// with the rest after a short write, and adds each write's bytes to done as
// it is made.
void writeWhole(CInputOutputStream &destination, const CBufferRef &buffer, int count, std::atomic<int64_t> &done,
                int64_t total);

// Gives the copy's completion signal.
void signalCopyDone(CConditionalMutex &done);

} // namespace tessik::internal
