// The reader behind CFPropertyListCreateFromXMLData (platform/cf/CFPropertyList.h
// states what it accepts).
#pragma once

#include "platform/cf/CFPropertyList.h"

#include <string>

namespace platform::cf {

// A new property list from the XML text, or null with error saying why.
CFPropertyListRef readPropertyList(CFDataRef xml, std::string &error);

} // namespace platform::cf
