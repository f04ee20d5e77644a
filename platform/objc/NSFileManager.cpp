/*
 * Gives the name to show for a path: the label of the volume mounted exactly there, or else the
 * last path component. The mount table leads from the path to a device, and the links under
 * /dev/disk/by-label lead from the device to a label. A miss at either step falls back to the
 * component.
 */
#include "platform/objc/NSFileManager.h"

#include "platform/bsd/MountTable.h"
#include "platform/bsd/SystemFiles.h"
#include "platform/objc/NSString.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kLabelFolder = "/dev/disk/by-label";

// udev writes unsafe characters of a label as "\xHH".
std::string decodedLabel(const std::string &name) {
    std::string label;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned value = 0;
        // Both characters after "\x" must be hex digits, or the backslash is copied as it stands.
        // "My\x20Disk" becomes "My Disk"; the loop's own increment skips the fourth character.
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16).ptr == name.data() + i + 4) {
            label += char(value);
            i += 3;
        } else {
            label += name[i];
        }
    }
    return label;
}

// The device that mounted at path last, if any.
std::optional<std::string> sourceMountedAt(const std::string &path) {
    std::vector<platform::bsd::Mount> mounts;
    platform::bsd::readMounts(mounts);
    const auto last = std::find_if(mounts.rbegin(), mounts.rend(),
                                   [&path](const platform::bsd::Mount &mount) { return mount.mountPoint == path; });
    return last == mounts.rend() ? std::nullopt : std::optional<std::string>(last->source);
}

std::optional<std::string> labelOf(const std::string &source) {
    std::vector<std::string> names;
    if (platform::bsd::listSystemFolder(kLabelFolder, names) != 0) {
        return std::nullopt;
    }
    // Sorting makes the choice repeatable when several labels link to the same device: the first
    // in order wins.
    std::sort(names.begin(), names.end());
    const std::filesystem::path device = std::filesystem::path(source).lexically_normal();
    for (const std::string &name : names) {
        std::string target;
        // Link targets may be relative: "../../sda1" joined to the label folder normalises to
        // "/dev/sda1", which can then be compared with the device.
        if (platform::bsd::readSystemLink(std::string(kLabelFolder) + "/" + name, target) == 0 &&
            (std::filesystem::path(kLabelFolder) / target).lexically_normal() == device) {
            return decodedLabel(name);
        }
    }
    return std::nullopt;
}

std::string lastComponent(const std::string &path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return "/";
    }
    // Trailing slashes are ignored: "/Volumes/Disk/" gives "Disk". Without any slash, npos + 1
    // wraps to 0 and the whole name is returned.
    return path.substr(path.rfind('/', end) + 1, end - path.rfind('/', end));
}

} // namespace

NSFileManager *NSFileManager::defaultManager() {
    static NSFileManager *const shared = new NSFileManager;
    return shared;
}

NSString *NSFileManager::displayNameAtPath(const NSString *path) const {
    if (path == nullptr || path->utf8() == nullptr) {
        return nullptr;
    }
    const std::string text = path->utf8();
    const std::optional<std::string> source = sourceMountedAt(text);
    const std::optional<std::string> label = source ? labelOf(*source) : std::nullopt;
    NSString *name = NSString::stringWithCString(label.value_or(lastComponent(text)).c_str());
    // The caller gets no reference of its own and must retain the name to keep it beyond the pool.
    name->autorelease();
    return name;
}
