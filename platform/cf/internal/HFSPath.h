// The platform's older path style, in which ':' separates the components of
// a path and an absolute path begins with the name of its volume
// ("Tessik HD:Users:me:clip.mov"), and its mapping to POSIX paths.
//
// The boot volume (platform/toolbox/BootVolume.h) is "/", any other volume
// V is "/Volumes/V". A ':' inside a POSIX name is a '/' inside the same
// colon-separated name, and back. A path that starts with ':', or holds no
// ':', is relative; each further ':' in a row goes up one folder (".."),
// and a trailing ':' only marks a folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

// An absolute POSIX path for an absolute colon-separated one, a relative
// path for a relative one; empty optional for the empty text.
std::optional<std::string> posixPathFromHFS(std::string_view path);

// The colon-separated form of a POSIX path; a folder has no trailing ':',
// except a volume on its own ("Tessik HD:").
std::string hfsPathFromPOSIX(std::string_view path);

} // namespace platform::cf
