// Test hook of CSCopyMachineName: the name it answers in place of the host's.
#pragma once

#include <optional>
#include <string>

namespace platform::toolbox::internal {

// A name is answered in place of the host's (the empty one as null);
// std::nullopt goes back to the host's.
void setMachineName(std::optional<std::string> name);

} // namespace platform::toolbox::internal
