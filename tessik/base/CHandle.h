// tessik::CHandle: a shared object that owns one toolbox memory handle and
// disposes of it when its last reference goes.
//
// Made with a byte size (0 makes a valid empty handle); the bytes are left as
// allocated. Callers read and write them through getHandle(): *getHandle()
// points at them, and moves when the handle is resized. A handle that cannot
// be allocated (a negative size, no memory) throws CNullPointerException
// "Error: m_handle is null!". Held through CSharedObjectRef<CHandle>; not
// copyable.
#pragma once

#include "platform/toolbox/MacMemory.h"
#include "tessik/base/CSharedObject.h"

namespace tessik {

class CHandle : public CSharedObject {
  public:
    explicit CHandle(Size byteCount);
    CHandle(const CHandle &) = delete;
    CHandle &operator=(const CHandle &) = delete;
    ~CHandle() override;

    Handle getHandle() const;

  private:
    Handle m_handle;
};

} // namespace tessik
