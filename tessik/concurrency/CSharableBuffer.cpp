#include "tessik/concurrency/CSharableBuffer.h"

#include "tessik/concurrency/internal/SharedBlock.h"

#include <utility>

namespace tessik {

CSharableBuffer::CSharableBuffer(unsigned long size, unsigned long byteAlignment)
    : CSharableBuffer(CSharedMemory(internal::bufferCapacity(size), byteAlignment, nullptr)) {}

// The memory is made first so that the buffer part can wrap its block; the
// mapping then moves into the member unchanged.
CSharableBuffer::CSharableBuffer(CSharedMemory &&memory)
    : CBuffer(static_cast<const char *>(memory.getBlockPointer()), internal::bufferCapacity(memory.getSize()), false),
      m_sharedMemory(std::move(memory)) {}

} // namespace tessik
