#include "platform/internal/FileContents.h"

#include "platform/internal/Descriptors.h"

#include <fcntl.h>

namespace platform {

std::optional<std::string> readFileContents(const std::string &path) {
    const ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string contents;
    if (file.get() < 0 || readToEnd(file.get(), contents) != 0) {
        return std::nullopt;
    }
    return contents;
}

} // namespace platform
