// A test hook: the console user that SCDynamicStoreCopyConsoleUser reports
// in place of logind's answer, so tests choose whose preferences are read.
#pragma once

#include <optional>
#include <string>

namespace platform::sysconfig {

// From now on the console user is the named user (nobody for the empty
// name, or a name the password database lacks); std::nullopt gives the
// answer back to logind. Any thread may call it.
void overrideConsoleUser(std::optional<std::string> name);

} // namespace platform::sysconfig
