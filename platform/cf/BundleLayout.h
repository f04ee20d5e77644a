// Where a bundle keeps its code, and the bundle a path lies in.
//
// An application bundle is a folder Name.app whose code (its executable, or
// a plug-in's shared object) lies in the folder kBundleCodeFolder inside it.
// nearestBundleOf answers the innermost bundle whose code folder holds a
// path directly (what a running executable belongs to); outerBundleOf
// answers, for a path holding ".app/Contents/Tervo/" anywhere, the path from
// its first '/' to the first ".app" that a '/' follows (the outermost
// bundle, as process listings name it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

inline constexpr std::string_view kBundleCodeFolder = "/Contents/Tervo/";

// "/x/A.app/Contents/Tervo/A" gives "/x/A.app"; a path not directly in the
// code folder of a bundle with a name before ".app" gives nothing.
std::optional<std::string> nearestBundleOf(const std::string &path);
// "/x/A.app/Contents/PlugIns/B.app/Contents/Tervo/B" gives "/x/A.app".
std::optional<std::string> outerBundleOf(const std::string &path);
// The path of the code called name inside bundle.
std::string bundleCodePath(const std::string &bundle, const std::string &name);

} // namespace platform::cf
