// The XML writer behind CFPropertyListCreateXMLData.
#pragma once

#include "platform/cf/CFBase.h"

#include <optional>
#include <string>

namespace platform::cf {

// The UTF-8 XML text of the property list, or nothing when it holds what the
// XML form cannot carry (see CFPropertyList.h).
std::optional<std::string> writePropertyList(CFTypeRef propertyList);

} // namespace platform::cf
