/*
 * Asks the system for a path's inode, device and birth time, or for its file system's id, and
 * packs the answers into plain integers; a failed call gives an empty optional.
 */
#include "platform/toolbox/internal/FileIdentity.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace platform::toolbox {

std::optional<FileIdentity> identityOf(const std::string &path, bool followLinks) {
    struct statx status {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_INO | STATX_BTIME, &status) != 0) {
        return std::nullopt;
    }
    FileIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, 0, 0};
    // Not every file system keeps a birth time. The mask tells whether it was filled in; if not,
    // both fields stay 0.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.createSeconds = status.stx_btime.tv_sec;
        identity.createNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

std::optional<UInt64> volumeOf(const std::string &path) {
    struct statfs status {};
    if (statfs(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    int words[2];
    static_assert(sizeof words == sizeof status.f_fsid);
    std::memcpy(words, &status.f_fsid, sizeof words);
    // Each word is made unsigned before widening, or a negative low word would spread its sign
    // over the high one: 1 and -1 give 0x00000001FFFFFFFF.
    return UInt64(UInt32(words[0])) << 32 | UInt32(words[1]);
}

UTCDateTime dateTimeOf(SInt64 seconds, UInt32 nanoseconds) {
    // Splits the low 48 bits: 4294967298 seconds become high 1 and low 2.
    const auto value = UInt64(seconds);
    return UTCDateTime{UInt16(value >> 32), UInt32(value), nanoseconds};
}

} // namespace platform::toolbox
