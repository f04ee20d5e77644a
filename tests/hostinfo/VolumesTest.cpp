/*
 * Tests how mounted volumes are listed, named and measured. Each test writes its own mount table
 * under the fixture root, but the mount points it names are real folders, so their sizes come from
 * the real file system and can be compared with statvfs. The table therefore has to carry the true
 * device number of each folder, which mountLine looks up. The full-volume case needs a real mount
 * and makes it in a child process.
 */
#include "tessik/hostinfo/CDiskInfo.h"

#include "tests/hostinfo/support/HostInfoFixture.h"
#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using hostinfo_testing::messageOf;

class VolumesTest : public tessik::testing::SystemRootTest {
  protected:
    // A mount-table line naming path as a disk mount of its own device.
    static std::string mountLine(int id, const std::string &path, const char *type, const char *source) {
        // The device number comes from the real folder, because a line whose device does not match
        // its mount point makes the listing fail, as a later test shows.
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        // The mount table separates its fields with spaces, so a space inside a path is written as
        // an octal escape: "my volume" becomes "my\040volume".
        std::string escaped;
        for (const char c : path) {
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        }
        return std::to_string(id) + " 1 " + std::to_string(major(status.st_dev)) + ":" +
               std::to_string(minor(status.st_dev)) + " / " + escaped + " rw - " + type + " " + source + " rw\n";
    }
};

TEST_F(VolumesTest, OneVolumePerLocalMountWithItsDisplayName) {
    const std::string spaced = m_folder + "/my volume";
    std::filesystem::create_directories(spaced);
    // Of these three lines only the first counts: the second repeats its device, and the third is
    // a tmpfs rather than a disk mount.
    put("/proc/self/mountinfo", mountLine(20, spaced, "ext4", "/dev/sdz1") +
                                    mountLine(21, m_folder, "ext4", "/dev/sdz1") +
                                    "22 1 0:99 / /run rw - tmpfs tmpfs rw\n");
    // Links in by-label write a space as \x20. The target is relative to the link's folder, so it
    // leads to /dev/sdz1, the source named in the mount table.
    putLink("/dev/disk/by-label/Film\\x20Archive", "../../sdz1");
    const std::vector<tessik::CVolumeInfoRef> volumes = tessik::CDiskInfo::volumes();
    // The second mount is of the same device: a bind mount, not a volume.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_STREQ(volumes[0]->name()->getCharPtr(), "Film Archive");
    struct statvfs sizes {};
    ASSERT_EQ(statvfs(spaced.c_str(), &sizes), 0);
    const double gigabyte = double(1 << 30);
    EXPECT_DOUBLE_EQ(volumes[0]->totalGB(), double(uint64_t(sizes.f_blocks) * sizes.f_frsize) / gigabyte);
    // Used and free space must add up to the total; the tolerance allows for rounding in the
    // subtraction.
    EXPECT_NEAR(volumes[0]->usedGB(), volumes[0]->totalGB() - volumes[0]->freeGB(), 1e-9);

    // With no label to find, the name falls back to the last part of the mount path.
    remove("/dev/disk");
    EXPECT_STREQ(tessik::CDiskInfo::volumes()[0]->name()->getCharPtr(), "my volume");
}

TEST_F(VolumesTest, AVolumeThatCannotBeFoundFails) {
    put("/proc/self/mountinfo", "20 1 8:1 / /no/such/mount rw - ext4 /dev/sdz1 rw\n");
    EXPECT_EQ(messageOf([] { tessik::CDiskInfo::volumes(); }), "FSPathMakeRef() err: -43 (for /no/such/mount)");
    // A mount point whose device the table gives wrongly has no volume sizes.
    put("/proc/self/mountinfo", "20 1 4095:4095 / " + m_folder + " rw - ext4 /dev/sdz1 rw\n");
    EXPECT_EQ(messageOf([] { tessik::CDiskInfo::volumes(); }), "FSGetVolumeInfo() err: -35 (for " + m_folder + ")");
}

// A full volume: a 1 MiB tmpfs, in a mount namespace of its own, filled
// until the device is full and listed as a local volume by the table.
TEST_F(VolumesTest, AFullVolumeIsAllUsed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::string point = m_folder + "/full";
    std::filesystem::create_directories(point);
    // The child leaves the parent's mount namespace and makes its mounts private before mounting,
    // so the tmpfs does not reach the rest of the system and goes away with the child. Exit code 2
    // means the mount failed, 1 that the figures were wrong. The total can be compared exactly: 1
    // MiB is 2^20 of 2^30 bytes, or 1/1024, which a double holds without rounding.
    EXPECT_EXIT(
        {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tessik", point.c_str(), "tmpfs", 0, "size=1m") != 0) {
                std::fprintf(stderr, "cannot mount: %s", strerror(errno));
                std::exit(2);
            }
            const int file = open((point + "/fill").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const std::vector<char> block(4096, 'x');
            while (write(file, block.data(), block.size()) > 0) {
            }
            const int error = errno;
            close(file);
            put("/proc/self/mountinfo", mountLine(30, point, "ext4", "/dev/sdz9"));
            const std::vector<tessik::CVolumeInfoRef> volumes = tessik::CDiskInfo::volumes();
            struct statvfs sizes {};
            statvfs(point.c_str(), &sizes);
            const double total = double(uint64_t(sizes.f_blocks) * sizes.f_frsize) / double(1 << 30);
            const bool matches = error == ENOSPC && volumes.size() == 1 && volumes[0]->totalGB() == total &&
                                 volumes[0]->freeGB() == 0.0 && volumes[0]->usedGB() == volumes[0]->totalGB() &&
                                 total == 1.0 / 1024;
            std::fprintf(stderr, matches ? "full" : "mismatch %d %zu", error, volumes.size());
            std::exit(matches ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^full$");
}

} // namespace
