/*
 * Wraps the system's read and write calls, which may move fewer bytes than asked, in loops that go
 * on until everything is moved or a call fails.
 */
#include "platform/internal/Descriptors.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

ScopedDescriptor::~ScopedDescriptor() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

int readToEnd(int descriptor, std::string &into, size_t maxBytes) {
    char block[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t count = read(descriptor, block, sizeof block);
        if (count > 0) {
            into.append(block, size_t(count));
            total += size_t(count);
            // Checked after appending, so into can exceed the limit by up to one block. The total
            // counts this call's bytes only, not what into already held.
            if (total > maxBytes) {
                return EFBIG;
            }
        } else if (count == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

int writeFully(int descriptor, const void *data, size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = write(descriptor, bytes, size);
        if (count > 0) {
            // After a short write, the next one starts at the first byte not yet taken.
            bytes += count;
            size -= size_t(count);
        } else if (count == 0) {
            return EIO;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace platform
