// The reference count behind every object of the 2-D graphics stand-in:
// created with one reference, deleted with the last.
#pragma once

#include <atomic>

namespace platform::graphics::internal {

class Counted {
  public:
    Counted() = default;
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    virtual ~Counted() = default;

    void retain() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

  private:
    std::atomic<long> m_references{1};
};

// Retain and release that pass null through, for the library's calls.
template <class T> T *retainIfPresent(T *object) {
    if (object != nullptr) {
        object->retain();
    }
    return object;
}

template <class T> void releaseIfPresent(T *object) {
    if (object != nullptr) {
        object->release();
    }
}

} // namespace platform::graphics::internal
