/*
 * Checks which mounted volumes the workspace lists and what name the file manager shows for a
 * path. Each test writes a mount table, and where needed label links, through the fixture, then
 * asks the platform classes and compares plain strings. The helpers open their own autorelease
 * pool and hand back std::string copies, so results outlive the pooled objects.
 */
#include "platform/objc/NSWorkspace.h"
#include "platform/objc/NSArray.h"
#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSFileManager.h"
#include "platform/objc/NSString.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NSWorkspaceTest : public tessik::testing::SystemRootTest {
  protected:
    // Builds one mountinfo line. For id 20 on / it gives "20 1 8:1 / / rw,relatime shared:20 -
    // ext4 /dev/sda1 rw"; the lone dash parts the mount's fields from type and source.
    static std::string mount(int id, const char *device, const char *point, const char *type, const char *source) {
        return std::to_string(id) + " 1 " + device + " / " + point + " rw,relatime shared:" + std::to_string(id) +
               " - " + type + " " + source + " rw\n";
    }

    static std::vector<std::string> volumePaths() {
        NSAutoreleasePool pool;
        std::vector<std::string> paths;
        NSArray *volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
        for (NSUInteger i = 0; i < volumes->count(); ++i) {
            paths.push_back(static_cast<NSString *>(volumes->objectAtIndex(i))->utf8());
        }
        return paths;
    }

    static std::string displayName(const char *path) {
        NSAutoreleasePool pool;
        NSString *text = NSString::stringWithCString(path);
        const std::string name = NSFileManager::defaultManager()->displayNameAtPath(text)->utf8();
        text->release();
        return name;
    }
};

TEST_F(NSWorkspaceTest, LocalVolumesAreDiskMountsOncePerDevice) {
    // Mount 28 repeats device 8:1 of mount 20, so only "/" is listed. The source alone does not
    // decide: "pool" on btrfs counts although it is no /dev path, while fuse.sshfs is left out in
    // spite of /dev/fuse. \040 is an octal space, and the garbage line must not stop the lines
    // after it.
    put("/proc/self/mountinfo",
        mount(20, "8:1", "/", "ext4", "/dev/sda1") + mount(21, "0:22", "/proc", "proc", "proc") +
            mount(22, "0:21", "/sys", "sysfs", "sysfs") + mount(23, "0:5", "/dev", "devtmpfs", "udev") +
            mount(24, "0:25", "/run", "tmpfs", "tmpfs") + mount(25, "0:40", "/var/lib/docker/x", "overlay", "overlay") +
            mount(26, "0:41", "/net/home", "nfs4", "server:/home") +
            mount(27, "0:42", "/home/u/fuse", "fuse.sshfs", "/dev/fuse") +
            mount(28, "8:1", "/srv/bound", "ext4", "/dev/sda1") +
            mount(29, "8:17", "/media/u/My\\040Disk", "vfat", "/dev/sdb1") +
            mount(30, "0:43", "/data", "btrfs", "pool") + "garbage line\n" +
            mount(31, "7:0", "/snap/core/1", "squashfs", "/dev/loop0"));
    EXPECT_EQ(volumePaths(), (std::vector<std::string>{"/", "/media/u/My Disk", "/data", "/snap/core/1"}));
    remove("/proc/self/mountinfo");
    EXPECT_TRUE(volumePaths().empty());
}

TEST_F(NSWorkspaceTest, DisplayNamesFromLabelsElseTheLastComponent) {
    put("/proc/self/mountinfo", mount(20, "8:1", "/", "ext4", "/dev/sda1") +
                                    mount(29, "8:17", "/media/u/My\\040Disk", "vfat", "/dev/sdb1") +
                                    mount(30, "8:33", "/mnt/backup", "xfs", "/dev/sdc1"));
    // This label points at sdc2 while /mnt/backup is on sdc1, so it must not be used and the name
    // falls back to "backup".
    putLink("/dev/disk/by-label/Other", "../../sdc2");
    // Here the space is written \x20, unlike the octal form in the mount table, so the two need
    // separate decoding.
    putLink("/dev/disk/by-label/Holiday\\x20Photos", "../../sdb1");
    putLink("/dev/disk/by-label/root", "../../sda1");
    const std::pair<const char *, const char *> cases[] = {
        {"/", "root"},
        {"/media/u/My Disk", "Holiday Photos"},
        {"/mnt/backup", "backup"},
        {"/mnt/backup/", "backup"},
        {"/srv/not-a-mount", "not-a-mount"},
    };
    for (const auto &[path, name] : cases) {
        EXPECT_EQ(displayName(path), name) << path;
    }
    remove("/dev/disk");
    // Without labels the root has no last component to fall back on, so its name is the path
    // itself.
    EXPECT_EQ(displayName("/"), "/");
    EXPECT_EQ(NSFileManager::defaultManager()->displayNameAtPath(nullptr), nullptr);
}

} // namespace
