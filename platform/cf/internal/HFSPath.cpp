/*
 * Converts between colon-separated and POSIX paths by splitting a path into names, translating
 * each name and joining them with the other separator. Empty names carry meaning on the colon
 * side, where they stand for "..", and none on the POSIX side, where they are dropped. The text
 * alone decides; no file system is consulted.
 */
#include "platform/cf/internal/HFSPath.h"

#include "platform/toolbox/BootVolume.h"

#include <vector>

namespace platform::cf {

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last part end is npos, and substr cuts the huge count to what is left.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A name's ':' in one style is its '/' in the other.
std::string swapSeparators(std::string name) {
    for (char &c : name) {
        c = c == '/' ? ':' : c == ':' ? '/' : c;
    }
    return name;
}

std::string join(const std::vector<std::string> &parts, size_t first, char separator) {
    std::string text;
    for (size_t i = first; i < parts.size(); ++i) {
        if (i > first) {
            text += separator;
        }
        text += parts[i];
    }
    return text;
}

} // namespace

std::optional<std::string> posixPathFromHFS(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const bool relative = path[0] == ':' || path.find(':') == std::string_view::npos;
    // The leading ':' is only a marker and is cut off: "::a" leaves ":a", which splits into "" and
    // "a" and becomes "../a".
    std::vector<std::string> names = split(relative && path[0] == ':' ? path.substr(1) : path, ':');
    // A trailing ':' would otherwise leave an empty name, to be read as "..".
    if (names.size() > 1 && names.back().empty()) {
        names.pop_back();
    }
    std::string root;
    size_t first = 0;
    if (!relative) {
        root = names[0] == kBootVolumeName ? "" : "/Volumes/" + swapSeparators(names[0]);
        first = 1;
    }
    for (size_t i = first; i < names.size(); ++i) {
        names[i] = names[i].empty() ? ".." : swapSeparators(names[i]);
    }
    const std::string rest = join(names, first, '/');
    if (relative) {
        return rest;
    }
    return rest.empty() && root.empty() ? "/" : root + "/" + rest;
}

std::string hfsPathFromPOSIX(std::string_view path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> names;
    for (std::string &name : split(path, '/')) {
        if (!name.empty() && name != ".") {
            // join turns the empty name into a doubled ':', so "a/../b" becomes ":a::b".
            names.push_back(name == ".." ? "" : swapSeparators(name));
        }
    }
    if (!absolute) {
        return ":" + join(names, 0, ':');
    }
    std::string volume = kBootVolumeName;
    size_t first = 0;
    // "/Volumes" on its own names no volume, so it stays a folder of the boot volume.
    if (names.size() >= 2 && names[0] == "Volumes") {
        volume = names[1];
        first = 2;
    }
    return volume + ":" + join(names, first, ':');
}

} // namespace platform::cf
