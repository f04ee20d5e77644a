// The XML parser behind CFXMLTreeCreateFromData, on expat.
#pragma once

#include "platform/cf/internal/Tree.h"

#include <string_view>

namespace platform::cf {

// A new tree (the caller's reference) whose root is a document node, or
// null when the text is not well-formed or is refused; see CFXMLTree.h.
Tree *readXMLTree(std::string_view text, bool keepWhitespace);

} // namespace platform::cf
