// tessik::CSharableBuffer: a byte buffer whose bytes are a fresh shared
// memory block under a generated name, so that another process can work on
// them without a copy: hand it getSharedMemoryInfo() and let it build a
// CSharedBuffer (or a CSharedMemory) from that.
//
// The buffer wraps the block without owning it: capacity = size, the bytes
// start as zeros, are never freed or resized by the buffer, and live as long
// as the buffer, which holds the memory and removes its name when it goes.
// Throws CParamException "a buffer holds at most 2147483647 bytes (%lu)" for
// a larger size, and the exceptions of CSharedMemory's creating constructor.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/concurrency/CSharedMemory.h"

namespace tessik {

class CSharableBuffer : public CBuffer {
  public:
    CSharableBuffer(unsigned long size, unsigned long byteAlignment);

    CSharedMemory::Info getSharedMemoryInfo() const { return m_sharedMemory.getSharedMemoryInfo(); }

  private:
    explicit CSharableBuffer(CSharedMemory &&memory);

    CSharedMemory m_sharedMemory;
};

} // namespace tessik
