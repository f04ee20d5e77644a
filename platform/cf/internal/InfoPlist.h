// Reading a bundle's Info.plist: the string values of the top-level
// dictionary of its property list (platform/cf/CFPropertyList.h). Values of
// other types are skipped.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::cf {

// The key-value pairs, UTF-8; nothing when the file cannot be read or holds
// no property list with a dictionary at its top.
std::optional<std::map<std::string, std::string>> readInfoPlistStrings(const std::string &path);

} // namespace platform::cf
