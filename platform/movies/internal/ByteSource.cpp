/*
 * Serves exact-length reads from a regular file or from memory: both check the range against the
 * stored size first and report a range that does not fit as false. The open helpers hand back a
 * source that owns the descriptor.
 */
#include "platform/movies/internal/ByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::movies::internal {

FileByteSource::~FileByteSource() { ::close(m_descriptor); }

bool FileByteSource::read(uint64_t offset, void *into, size_t count) const {
    // Subtracting avoids the wrap that offset + count could have: with size 100, offset 90 and
    // count 20, 20 > 10 fails.
    if (offset > m_size || count > m_size - offset) {
        return false;
    }
    auto *at = static_cast<unsigned char *>(into);
    while (count > 0) {
        const ssize_t got = ::pread(m_descriptor, at, count, off_t(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ends before the size recorded at opening; the buffer may already be
        // partly filled.
        if (got <= 0) {
            return false;
        }
        at += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

bool MemoryByteSource::read(uint64_t offset, void *into, size_t count) const {
    if (offset > m_size || count > m_size - offset) {
        return false;
    }
    if (count != 0) {
        std::memcpy(into, m_bytes + offset, count);
    }
    return true;
}

std::shared_ptr<FileByteSource> openRegularFile(const char *path) {
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return descriptor < 0 ? nullptr : regularFileOf(descriptor);
}

std::shared_ptr<FileByteSource> regularFileOf(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(descriptor);
        // Set after close, which may change errno itself.
        errno = error;
        return nullptr;
    }
    return std::make_shared<FileByteSource>(descriptor, uint64_t(status.st_size));
}

} // namespace platform::movies::internal
