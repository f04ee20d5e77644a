/*
 * Both readers open a descriptor that closes on every return path, and drop partial contents if a
 * read fails.
 */
#include "platform/internal/FileContents.h"

#include "platform/internal/Descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<std::string> readFileContents(const std::string &path) {
    const ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string contents;
    if (file.get() < 0 || readToEnd(file.get(), contents) != 0) {
        return std::nullopt;
    }
    return contents;
}

std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
    const ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        size_t(status.st_size) > maxBytes) {
        return std::nullopt;
    }
    std::string contents;
    // The limit applies again because the file may grow after fstat.
    if (readToEnd(file.get(), contents, maxBytes) != 0) {
        return std::nullopt;
    }
    return contents;
}

} // namespace platform
