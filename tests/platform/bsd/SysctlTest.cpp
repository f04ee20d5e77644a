/*
 * Runs sysctl and proc_pidpath against the live system instead of made-up files. The process table
 * is read in the usual two calls, one for the size and one for the records, and is then searched
 * for this process or for children started here. The children must have finished their exec before
 * the table is read, and the tests reap them afterwards.
 */
#include "platform/bsd/Sysctl.h"
#include "platform/bsd/Libproc.h"

#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int kProcessTable[] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};

std::vector<kinfo_proc> readTable() {
    size_t size = 0;
    EXPECT_EQ(sysctl(kProcessTable, 3, nullptr, &size, nullptr, 0), 0);
    std::vector<kinfo_proc> table(size / sizeof(kinfo_proc));
    EXPECT_EQ(size % sizeof(kinfo_proc), 0u);
    // The size goes in as the room available and comes back as the bytes filled, so the table is
    // resized again: processes may have ended since the first call.
    EXPECT_EQ(sysctl(kProcessTable, 3, table.data(), &size, nullptr, 0), 0);
    table.resize(size / sizeof(kinfo_proc));
    return table;
}

const kinfo_proc *recordOf(const std::vector<kinfo_proc> &table, pid_t pid) {
    for (const kinfo_proc &record : table) {
        if (record.kp_proc.p_pid == pid) {
            return &record;
        }
    }
    return nullptr;
}

// A child running a copy of sleep under the given file name and argv[0].
pid_t startSleeper(const std::string &program, const std::string &argument0) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), argument0.c_str(), "30", static_cast<char *>(nullptr));
        // Leaves without running the exit handlers or flushing the buffers inherited from the test
        // program.
        _exit(127);
    }
    // Until exec has happened the child still is a copy of the test program, and the table would
    // show that program's name.
    EXPECT_TRUE(peers::waitUntil([&] {
        char path[PROC_PIDPATHINFO_MAXSIZE];
        return proc_pidpath(pid, path, sizeof path) > 0 && program == path;
    }));
    return pid;
}

TEST(Sysctl, ProcessTableHoldsEveryProcessInOrder) {
    const std::vector<kinfo_proc> table = readTable();
    const kinfo_proc *self = recordOf(table, getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(self->kp_proc.p_comm, "tests_platform");
    EXPECT_EQ(self->kp_eproc.e_ucred.cr_uid, geteuid());
    // Strictly rising ids also rule out a process listed twice.
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(table[i - 1].kp_proc.p_pid, table[i].kp_proc.p_pid);
    }
}

TEST(Sysctl, LongNamesComeFromTheFirstArgument) {
    const tessik::testing::TemporaryFolder folder;
    const std::string program = folder / "sleeper-with-a-long-name";
    std::filesystem::copy_file("/bin/sleep", program);
    // The kernel keeps 15 characters of a name, "sleeper-with-a-". When the file name in argv[0]
    // begins with them, a sixteenth is taken from there, giving "sleeper-with-a-l"; "other"
    // doesn't match, so the short form stays.
    const pid_t named = startSleeper(program, program);
    const pid_t renamed = startSleeper(program, "other");
    const std::vector<kinfo_proc> table = readTable();
    ASSERT_NE(recordOf(table, named), nullptr);
    ASSERT_NE(recordOf(table, renamed), nullptr);
    EXPECT_STREQ(recordOf(table, named)->kp_proc.p_comm, "sleeper-with-a-l");
    EXPECT_STREQ(recordOf(table, renamed)->kp_proc.p_comm, "sleeper-with-a-");
    for (pid_t pid : {named, renamed}) {
        // The sleepers would run for 30 seconds; waiting for them after the kill also leaves no
        // zombies.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST(Sysctl, Failures) {
    kinfo_proc one{};
    size_t size = sizeof one;
    errno = 0;
    // There is room for a single record, which is too little for the whole table.
    EXPECT_EQ(sysctl(kProcessTable, 3, &one, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    int other[] = {CTL_KERN, KERN_PROC, 1};
    EXPECT_EQ(sysctl(other, 3, nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // The same name cut to two levels is as unknown as one with a wrong third level.
    EXPECT_EQ(sysctl(kProcessTable, 2, nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // Passing a new value is an attempt to write, which the process table refuses.
    EXPECT_EQ(sysctl(kProcessTable, 3, nullptr, &size, &one, sizeof one), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(sysctl(kProcessTable, 3, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST(Libproc, ExecutablePathIsTheKernels) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The return value is the length without the terminating NUL.
    EXPECT_EQ(proc_pidpath(getpid(), path, sizeof path), int(self.size()));
    EXPECT_EQ(self, path);
    errno = 0;
    EXPECT_EQ(proc_pidpath(getpid(), path, 4), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    // An ended child keeps its /proc entry until it is waited for, so ENOENT can only be expected
    // after this.
    waitpid(child, nullptr, 0);
    errno = 0;
    EXPECT_EQ(proc_pidpath(child, path, sizeof path), 0);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
