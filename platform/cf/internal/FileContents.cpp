#include "platform/cf/internal/FileContents.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::cf {

std::optional<std::string> readFileContents(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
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
    }
    ::close(fd);
    return contents;
}

} // namespace platform::cf
