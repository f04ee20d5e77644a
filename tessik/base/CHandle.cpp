/*
 * Allocates a toolbox handle on construction, throws if that fails, and disposes of the handle on
 * destruction.
 */
#include "tessik/base/CHandle.h"

#include "tessik/base/Guards.h"

namespace tessik {

CHandle::CHandle(Size byteCount) : m_handle(NewHandle(byteCount)) { throwIfNull(m_handle, "m_handle"); }

CHandle::~CHandle() {
    if (m_handle != nullptr) {
        DisposeHandle(m_handle);
    }
}

Handle CHandle::getHandle() const {
    throwIfNull(this, "this");
    return m_handle;
}

} // namespace tessik
