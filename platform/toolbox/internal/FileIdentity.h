// What identifies a file across renames on Linux: its device, inode and
// birth time (statx), and its volume's identity (statfs's f_fsid).
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/CatalogInfo.h"

#include <optional>
#include <string>

namespace platform::toolbox {

struct FileIdentity {
    UInt64 device;
    UInt64 inode;
    SInt64 createSeconds; // 0 with createNanoseconds 0 when not kept
    UInt32 createNanoseconds;
};

// Nothing when the path names no file; followLinks false looks at a link itself.
std::optional<FileIdentity> identityOf(const std::string &path, bool followLinks);
// Nothing when the path's file system cannot be asked.
std::optional<UInt64> volumeOf(const std::string &path);
UTCDateTime dateTimeOf(SInt64 seconds, UInt32 nanoseconds);

} // namespace platform::toolbox
