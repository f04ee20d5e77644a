// The mount table of this process (/proc/self/mountinfo, read through
// platform/bsd/SystemFiles.h), for the volume calls of the object framework
// and the toolbox.
#pragma once

#include <string>
#include <vector>

namespace platform::bsd {

struct Mount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint; // octal escapes ("\040") decoded
    std::string type;
    std::string source;
};

// The mounts in the table's order; lines that do not parse are left out.
// 0 or the errno of the read.
int readMounts(std::vector<Mount> &mounts);

// The mounts that are local volumes: a source under /dev/ or a disk file
// system type (ext2/3/4, xfs, btrfs, vfat, exfat, ntfs3, f2fs, iso9660, udf),
// never a FUSE mount, and only the first mount of each device, so bind
// mounts are not counted twice.
std::vector<Mount> localVolumes(const std::vector<Mount> &mounts);

} // namespace platform::bsd
