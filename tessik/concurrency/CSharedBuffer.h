// tessik::CSharedBuffer: a byte buffer over the shared memory that another
// process described (CSharedMemory::Info), so both see the same bytes.
//
// The buffer wraps the memory's block without owning it (capacity = the
// memory's usable size); the memory is opened with the buffer and unmapped
// with it, and its name is not removed. Throws CParamException "a buffer
// holds at most 2147483647 bytes (%lu)" for a larger usable size, and the
// exceptions of CSharedMemory's opening constructor.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/concurrency/CSharedMemory.h"

namespace tessik {

class CSharedBuffer : public CBuffer {
  public:
    explicit CSharedBuffer(CSharedMemory::Info info);

  private:
    explicit CSharedBuffer(CSharedMemory &&memory);

    CSharedMemory m_sharedMemory;
};

} // namespace tessik
