// The whole contents of a file, read with plain system calls: a file that
// cannot be opened or read (a /proc entry of a process that just ended)
// gives nothing, never an exception.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> readFileContents(const std::string &path);

} // namespace platform
