/*
 * Reads whole files into strings. Both readers open the file and leave reading and closing to
 * readToEnd; readRegularFile also refuses other kinds of file and files above a bound, first by
 * the reported size and then by the bytes read.
 */
#include "platform/cf/internal/FileContents.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::cf {

namespace {

// Reads fd to its end, at most maxBytes; nothing on an error or past the
// bound. Closes fd.
std::optional<std::string> readToEnd(int fd, size_t maxBytes) {
    std::string contents;
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        contents.append(block, size_t(count));
        if (contents.size() > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return contents;
}

} // namespace

std::optional<std::string> readFileContents(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return readToEnd(fd, SIZE_MAX);
}

std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; such files are refused only after fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || size_t(status.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // The bound is passed on because the file can grow after fstat.
    return readToEnd(fd, maxBytes);
}

} // namespace platform::cf
