/*
 * Answers a volume's sizes in three steps: volume number to device, device to mount point, mount
 * point to statvfs. A failure in either of the first two gives nsvErr, and the information block
 * is written only after statvfs has succeeded.
 */
#include "platform/toolbox/Volumes.h"

#include "platform/bsd/MountTable.h"
#include "platform/toolbox/internal/VolumeTable.h"

#include <algorithm>
#include <optional>
#include <string>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

std::optional<std::string> mountPointOf(UInt64 device) {
    std::vector<platform::bsd::Mount> mounts;
    platform::bsd::readMounts(mounts);
    const auto first = std::find_if(mounts.begin(), mounts.end(), [device](const platform::bsd::Mount &mount) {
        return mount.major == major(device) && mount.minor == minor(device);
    });
    return first == mounts.end() ? std::nullopt : std::optional<std::string>(first->mountPoint);
}

} // namespace

OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum *actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, HFSUniStr255 *volumeName,
                      FSRef *rootDirectory) {
    // The mask test rejects bits outside 0x70: 0x80 is refused, while 0x10 alone passes and still
    // fills all the sizes.
    if (info == nullptr || volumeIndex != 0 || actualVolume != nullptr || volumeName != nullptr ||
        rootDirectory != nullptr || (whichInfo & ~kFSVolInfoSizes) != 0) {
        return paramErr;
    }
    const std::optional<UInt64> device = platform::toolbox::deviceOfVolume(volume);
    const std::optional<std::string> mountPoint = device ? mountPointOf(*device) : std::nullopt;
    if (!mountPoint) {
        return nsvErr;
    }
    // Comes after the lookup, so a call with no bits set still tells whether the volume is
    // mounted.
    if (whichInfo == 0) {
        return noErr;
    }
    struct statvfs sizes {};
    if (statvfs(mountPoint->c_str(), &sizes) != 0) {
        return ioErr;
    }
    info->blockSize = UInt32(sizes.f_frsize);
    info->totalBlocks = sizes.f_blocks;
    info->freeBlocks = sizes.f_bavail;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32
    // bits hold.
    info->totalBytes = UInt64(sizes.f_blocks) * sizes.f_frsize;
    info->freeBytes = UInt64(sizes.f_bavail) * sizes.f_frsize;
    return noErr;
}
