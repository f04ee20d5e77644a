// Reading a bundle's Info.plist: the string values of the top-level
// dictionary of an XML property list (<plist><dict><key>K</key>
// <string>V</string>...</dict></plist>), parsed with the stand-in's XML
// parser. Values of other types are skipped.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::cf {

// The key-value pairs, UTF-8; nothing when the file cannot be read or holds
// no property list with a dictionary.
std::optional<std::map<std::string, std::string>> readInfoPlistStrings(const std::string &path);

} // namespace platform::cf
