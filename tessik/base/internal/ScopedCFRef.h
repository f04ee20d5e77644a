// Holds one reference to a base-library object and releases it when the
// scope ends, unless it was handed on with release().
#pragma once

#include "platform/cf/CFBase.h"

namespace tessik::internal {

template <class Ref> class ScopedCFRef {
  public:
    explicit ScopedCFRef(Ref ref) : m_ref(ref) {}
    ScopedCFRef(const ScopedCFRef &) = delete;
    ScopedCFRef &operator=(const ScopedCFRef &) = delete;
    ~ScopedCFRef() {
        if (m_ref != nullptr) {
            CFRelease(m_ref);
        }
    }

    Ref get() const { return m_ref; }
    // Gives up the reference to the caller.
    Ref release() {
        Ref ref = m_ref;
        m_ref = nullptr;
        return ref;
    }

  private:
    Ref m_ref;
};

} // namespace tessik::internal
