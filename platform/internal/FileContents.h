// The whole contents of a file, read with plain system calls: a file that
// cannot be opened or read (a /proc entry of a process that just ended)
// gives nothing, never an exception.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

std::optional<std::string> readFileContents(const std::string &path);

// The whole contents of a regular file of at most maxBytes bytes, opened
// without blocking (a FIFO is refused, never waited on); nothing for
// anything else.
std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes);

} // namespace platform
