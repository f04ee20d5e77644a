#include "tessik/concurrency/CSharedBuffer.h"

#include "tessik/concurrency/internal/SharedBlock.h"

#include <utility>

namespace tessik {

CSharedBuffer::CSharedBuffer(CSharedMemory::Info info) : CSharedBuffer(CSharedMemory(std::move(info))) {}

// The memory is opened first so that the buffer part can wrap its block; the
// mapping then moves into the member unchanged.
CSharedBuffer::CSharedBuffer(CSharedMemory &&memory)
    : CBuffer(static_cast<const char *>(memory.getBlockPointer()), internal::bufferCapacity(memory.getSize()), false),
      m_sharedMemory(std::move(memory)) {}

} // namespace tessik
