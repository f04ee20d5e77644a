// The XML writer behind CFXMLTreeCreateXMLData.
#pragma once

#include "platform/cf/internal/Tree.h"

#include <optional>
#include <string>

namespace platform::cf {

// The UTF-8 XML text of the position and everything below it, or nothing
// when a string of the tree has no UTF-8 form; see CFXMLTree.h.
std::optional<std::string> writeXMLTree(const Tree &tree);

} // namespace platform::cf
