/*
 * Checks that a file leads to a volume number and that number to the sizes of its file system. The
 * fixture writes a mount table listing the device that really holds the test folder, so the sizes
 * can be compared with what statvfs reports for that folder. The refusals use the same table, then
 * empty it.
 */
#include "platform/toolbox/Volumes.h"
#include "platform/toolbox/CatalogInfo.h"
#include "platform/toolbox/FSRef.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

class VolumesTest : public tessik::testing::SystemRootTest {
  protected:
    // A mount table that names this test's folder as the mount of its device.
    void putMountOfFolder() const {
        struct stat status {};
        ASSERT_EQ(stat(m_folder.c_str(), &status), 0);
        // The third field is the device as major:minor and the fifth the mount point. On device
        // 8:1 the line starts with "20 1 8:1 / " and the folder. The device must be the real one,
        // or the folder's volume would not be found in the table.
        put("/proc/self/mountinfo", "20 1 " + std::to_string(major(status.st_dev)) + ":" +
                                        std::to_string(minor(status.st_dev)) + " / " + m_folder +
                                        " rw - ext4 /dev/sdz1 rw\n");
    }

    FSVolumeRefNum volumeOf(const std::string &path) const {
        FSRef ref{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr);
        FSCatalogInfo catalog{};
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume, &catalog, nullptr, nullptr, nullptr), noErr);
        return catalog.volume;
    }
};

TEST_F(VolumesTest, SizesOfTheVolumeOfAFile) {
    putMountOfFolder();
    put("/file", "x");
    const FSVolumeRefNum volume = volumeOf(m_folder + "/file");
    EXPECT_GT(volume, 0);
    EXPECT_EQ(volumeOf(m_folder), volume);
    EXPECT_NE(volumeOf("/proc/self"), volume);

    FSVolumeInfo info{};
    ASSERT_EQ(FSGetVolumeInfo(volume, 0, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr), noErr);
    struct statvfs sizes {};
    ASSERT_EQ(statvfs(m_folder.c_str(), &sizes), 0);
    // statvfs counts blocks in units of f_frsize. The cast makes the product 64 bits wide.
    EXPECT_EQ(info.totalBytes, uint64_t(sizes.f_blocks) * sizes.f_frsize);
    // Free space can change between the two calls, so it is only checked against the total.
    EXPECT_LE(info.freeBytes, info.totalBytes);
    EXPECT_EQ(info.blockSize, sizes.f_frsize);
}

TEST_F(VolumesTest, Refusals) {
    putMountOfFolder();
    const FSVolumeRefNum volume = volumeOf(m_folder);
    FSVolumeInfo info{};
    EXPECT_EQ(FSGetVolumeInfo(volume, 0, nullptr, kFSVolInfoSizes, nullptr, nullptr, nullptr), paramErr);
    EXPECT_EQ(FSGetVolumeInfo(volume, 1, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr), paramErr);
    EXPECT_EQ(FSGetVolumeInfo(volume, 0, nullptr, 0x80, &info, nullptr, nullptr), paramErr);
    EXPECT_EQ(FSGetVolumeInfo(0, 0, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr), nsvErr);
    EXPECT_EQ(FSGetVolumeInfo(30000, 0, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr), nsvErr);
    // A device the mount table does not list.
    put("/proc/self/mountinfo", "");
    // The number was handed out while the table listed its device. With the table empty the same
    // number is refused.
    EXPECT_EQ(FSGetVolumeInfo(volume, 0, nullptr, kFSVolInfoSizes, &info, nullptr, nullptr), nsvErr);
}

} // namespace
