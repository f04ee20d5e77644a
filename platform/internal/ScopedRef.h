// A base-library reference released with its scope, unless it was handed on
// with release(); and the release of a reference that may be null.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform {

inline void releaseIfPresent(CFTypeRef ref) {
    if (ref != nullptr) {
        CFRelease(ref);
    }
}

template <class Ref> class ScopedRef {
  public:
    explicit ScopedRef(Ref ref) : m_ref(ref) {}
    ScopedRef(const ScopedRef &) = delete;
    ScopedRef &operator=(const ScopedRef &) = delete;
    ~ScopedRef() { releaseIfPresent(m_ref); }

    Ref get() const { return m_ref; }
    // Hands the reference on: the scope no longer releases it.
    Ref release() {
        Ref ref = m_ref;
        m_ref = nullptr;
        return ref;
    }

  private:
    Ref m_ref;
};

} // namespace platform
