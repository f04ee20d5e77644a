/*
 * Keeps each handle with one owner: assignment and destructor both go through reset, the one place
 * that disposes.
 */
#include "tessik/scripting/StHandle.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

StHandle::StHandle(long size) : m_handle(NewHandle(size)) {
    if (m_handle == nullptr && MemError() != noErr) {
        internal::throwStatus<CException>(kinds::kParam, MemError(), "MemError: %d", MemError());
    }
}

StHandle::~StHandle() { reset(nullptr); }

StHandle &StHandle::operator=(StHandle &other) {
    if (&other != this) {
        Handle taken = other.m_handle;
        // Emptied before reset, so two holders never own the handle at once.
        other.m_handle = nullptr;
        reset(taken);
    }
    return *this;
}

void StHandle::reset(Handle h) {
    // Without this test, holding the same handle again would dispose of it and keep it.
    if (h == m_handle) {
        return;
    }
    if (m_handle != nullptr) {
        DisposeHandle(m_handle);
    }
    m_handle = h;
}

} // namespace tessik
