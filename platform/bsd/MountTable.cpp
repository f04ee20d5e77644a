/*
 * Turns the text of mountinfo into Mount records and picks one record per local device from them.
 * readMounts takes in the whole table first, then hands it line by line to parseMount, which
 * splits a line at blanks before it decodes the escapes. localVolumes is a filter over such a
 * list: it reads nothing itself and keeps the list's order.
 */
#include "platform/bsd/MountTable.h"

#include "platform/bsd/SystemFiles.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace platform::bsd {

namespace {

// The table writes blanks, tabs, new lines and backslashes as "\ooo".
std::string unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&field](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        // Three octal digits must follow the backslash: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
        // blank. A backslash without them is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            text += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// "id parent major:minor root mountpoint options [optional...] - type source superoptions"
bool parseMount(const std::string &line, Mount &mount) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint, field;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) {
        return false;
    }
    // The number of optional fields varies, so they are skipped up to the lone "-"; a line that
    // ends before it is rejected.
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    if (field != "-" || !(fields >> type >> source)) {
        return false;
    }
    const size_t colon = device.find(':');
    if (colon == std::string::npos ||
        std::from_chars(device.data(), device.data() + colon, mount.major).ec != std::errc() ||
        std::from_chars(device.data() + colon + 1, device.data() + device.size(), mount.minor).ec != std::errc()) {
        return false;
    }
    // Decoded only after the split, since a decoded blank would have broken one field into two.
    mount.mountPoint = unescaped(mountPoint);
    mount.type = unescaped(type);
    mount.source = unescaped(source);
    return true;
}

bool isDiskFileSystem(const std::string &type) {
    static const std::set<std::string> kDiskTypes = {"ext2",  "ext3",  "ext4", "xfs",     "btrfs", "vfat",
                                                     "exfat", "ntfs3", "f2fs", "iso9660", "udf"};
    return kDiskTypes.count(type) != 0;
}

} // namespace

int readMounts(std::vector<Mount> &mounts) {
    std::string table;
    if (const int error = readSystemFile("/proc/self/mountinfo", table); error != 0) {
        return error;
    }
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        if (Mount mount; parseMount(line, mount)) {
            // Appended without clearing, so entries the caller already had in mounts stay in
            // front.
            mounts.push_back(std::move(mount));
        }
    }
    return 0;
}

std::vector<Mount> localVolumes(const std::vector<Mount> &mounts) {
    std::vector<Mount> volumes;
    std::set<std::pair<unsigned, unsigned>> devices;
    for (const Mount &mount : mounts) {
        const bool local = mount.source.starts_with("/dev/") || isDiskFileSystem(mount.type);
        // The device is entered last, once the other tests have passed, so a rejected mount does
        // not use up its number. For a number already entered, second is false and the mount is
        // dropped.
        if (local && !mount.type.starts_with("fuse") && devices.emplace(mount.major, mount.minor).second) {
            volumes.push_back(mount);
        }
    }
    return volumes;
}

} // namespace platform::bsd
