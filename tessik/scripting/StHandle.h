// tessik::StHandle: owns one memory handle of the procedural toolbox (or
// none) and disposes of it when it goes.
//
// Made with a size, it allocates the handle; when the allocator gives none
// and reports a memory error, the constructor throws CException of type 1
// whose error number is that error and whose message is "error: MemError:
// <error>". Not copyable; operator= takes the other holder's handle.
#pragma once

#include "platform/toolbox/MacMemory.h"

namespace tessik {

class StHandle {
  public:
    StHandle() = default;
    explicit StHandle(long size);
    StHandle(const StHandle &) = delete;
    ~StHandle();

    // Takes other's handle (other is left empty) in place of this one's.
    StHandle &operator=(StHandle &other);
    // Disposes of the held handle, if h is another one, and holds h.
    void reset(Handle h);
    Handle get() const { return m_handle; }

  private:
    Handle m_handle = nullptr;
};

} // namespace tessik
