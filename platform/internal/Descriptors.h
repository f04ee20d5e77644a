// File descriptors for the whole platform layer: one closed with its scope,
// and the read-to-the-end and write-everything loops, which retry a call
// that a signal interrupted (EINTR) and report any other failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class ScopedDescriptor {
  public:
    explicit ScopedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ScopedDescriptor(const ScopedDescriptor &) = delete;
    ScopedDescriptor &operator=(const ScopedDescriptor &) = delete;
    ~ScopedDescriptor();

    int get() const { return m_descriptor; }

  private:
    int m_descriptor;
};

// Appends what descriptor holds up to its end to into: 0, the error number
// of the read that failed, or EFBIG once more than maxBytes were read (what
// was read before stays appended).
int readToEnd(int descriptor, std::string &into, size_t maxBytes = SIZE_MAX);
// Writes all size bytes: 0, or the error number of the write that failed
// (EIO for a write that took nothing).
int writeFully(int descriptor, const void *data, size_t size);

} // namespace platform
