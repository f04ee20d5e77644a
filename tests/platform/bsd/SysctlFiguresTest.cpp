/*
 * Checks what sysctl answers for single processes, argument areas, the load average, the argument
 * limit, processor frequency and memory size. The fixture writes made-up /proc and /sys files
 * below the temporary root of its base class, and its helpers then ask sysctl for a process and
 * hand back both the answer and the result code. Load averages come through a replaceable function
 * instead of a file. The argument limit and the memory size are compared with sysconf on the
 * running machine, so those expectations hold no fixed numbers.
 */
#include "platform/bsd/Sysctl.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

class SysctlFiguresTest : public tessik::testing::SystemRootTest {
  protected:
    void TearDown() override {
        // The replacement is set through a free function and not held by the fixture, so without
        // this reset fixedLoads or failingLoads would carry over into the next test.
        platform::bsd::testing::setSystemInformation(nullptr);
        SystemRootTest::TearDown();
    }

    void putProcess(pid_t pid, const std::string &name, char state, uid_t user) const {
        const std::string folder = "/proc/" + std::to_string(pid);
        // After the state come parent 5, group 6, three zeros and then the flags, 4194560.
        // OneProcessRecord expects exactly these values back.
        put(folder + "/stat", std::to_string(pid) + " (" + name + ") " + state +
                                  " 5 6 0 0 0 4194560 1 0 0 0 1 1 0 0 20 0 1 0 10 4096 1\n");
        // Only the second number, the effective user, carries the given id. The others are 0, so
        // reading the wrong column would not yield 501.
        put(folder + "/status", "Name:\tx\nUid:\t0\t" + std::to_string(user) + "\t0\t0\n");
    }

    static kinfo_proc record(pid_t pid, int &result) {
        int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
        kinfo_proc answer;
        // Filling with 0xFF first makes a field that sysctl leaves untouched visible; the all-zero
        // comparison for an ended process depends on it.
        std::memset(&answer, 0xFF, sizeof answer);
        size_t size = sizeof answer;
        result = sysctl(name, 4, &answer, &size, nullptr, 0);
        // A successful call must report exactly one whole record; after a failure the size is not
        // looked at.
        EXPECT_TRUE(result != 0 || size == sizeof answer);
        return answer;
    }

    static std::string arguments(pid_t pid, size_t room, int &result) {
        int name[] = {CTL_KERN, KERN_PROCARGS, pid};
        std::string area(room, '?');
        size_t size = room;
        result = sysctl(name, 3, area.data(), &size, nullptr, 0);
        // Cuts the area to the size sysctl reported. A failure also gives an empty string, so
        // callers check result to tell it from an empty answer.
        area.resize(result == 0 ? size : 0);
        return area;
    }
};

TEST_F(SysctlFiguresTest, OneProcessRecord) {
    // The name itself holds a space and parentheses, so the parser can't stop at the first closing
    // one.
    putProcess(42, "tessik (x)", 'T', 501);
    int result = -1;
    kinfo_proc answer = record(42, result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(answer.kp_proc.p_pid, 42);
    EXPECT_STREQ(answer.kp_proc.p_comm, "tessik (x)");
    EXPECT_EQ(answer.kp_proc.p_stat, SSTOP);
    EXPECT_EQ(answer.kp_proc.p_flag, 4194560);
    EXPECT_EQ(answer.kp_eproc.e_ucred.cr_uid, 501u);
    EXPECT_EQ(answer.kp_eproc.e_ppid, 5);
    EXPECT_EQ(answer.kp_eproc.e_pgid, 6);

    const struct {
        char state;
        char status;
    } statuses[] = {{'R', SRUN}, {'S', SSLEEP}, {'D', SSLEEP}, {'I', SSLEEP}, {'t', SSTOP}, {'Z', SZOMB}, {'X', SZOMB}};
    for (const auto &c : statuses) {
        putProcess(43, "p", c.state, 0);
        EXPECT_EQ(record(43, result).kp_proc.p_stat, c.status) << c.state;
    }
}

TEST_F(SysctlFiguresTest, AnEndedProcessGivesAZeroedRecordAndABrokenOneFails) {
    int result = -1;
    // Nothing was written for process 44, which counts as success with an empty record and not as
    // an error.
    const kinfo_proc answer = record(44, result);
    EXPECT_EQ(result, 0);
    kinfo_proc zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&answer, &zero, sizeof zero), 0);

    // The closing parenthesis and all later fields are absent, so the line exists but can't be
    // parsed, which gives EIO.
    put("/proc/45/stat", "45 (cut");
    put("/proc/45/status", "Uid:\t0\t0\t0\t0\n");
    record(45, result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, EIO);
    putProcess(46, "p", 'S', 0);
    // Replaces the good status file by one without a Uid line; the valid stat line alone is not
    // enough for a record.
    put("/proc/46/status", "Name:\tp\n");
    record(46, result);
    EXPECT_EQ(errno, EIO);
}

TEST_F(SysctlFiguresTest, ArgumentArea) {
    putProcess(50, "tessiklaunch", 'S', 0);
    putLink("/proc/50/exe", "/usr/bin/sleep");
    // The length is given because the text holds NULs: 15 characters and a NUL, then "-x" and a
    // NUL, make 19 bytes.
    put("/proc/50/cmdline", std::string("/opt/tessik/App\0-x\0", 19));
    int result = -1;
    // The target of the exe link and its NUL, 15 bytes, come before the 19 bytes of the command
    // line, 34 in all.
    EXPECT_EQ(arguments(50, 4096, result), std::string("/usr/bin/sleep\0/opt/tessik/App\0-x\0", 34));
    EXPECT_EQ(result, 0);
    // Too little room cuts the area short without failing: the helper would return an empty string
    // after an error.
    EXPECT_EQ(arguments(50, 5, result), "/usr/");
    // A kernel thread: no executable, an empty command line.
    put("/proc/51/cmdline", "");
    // The absent path still contributes its terminating NUL, so the area is one byte long and not
    // empty.
    EXPECT_EQ(arguments(51, 64, result), std::string(1, '\0'));
    EXPECT_EQ(arguments(52, 64, result), "");
    EXPECT_EQ(result, 0);
    // A folder in place of the file makes the read itself fail, and that error must reach the
    // caller unchanged.
    std::filesystem::create_directories(m_folder + "/proc/53/cmdline");
    arguments(53, 64, result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, EISDIR);
}

// The kernel scales loads by 65536, so these stand for 1.0, 0.5 and 3.25.
int fixedLoads(struct sysinfo *info) {
    info->loads[0] = 65536;
    info->loads[1] = 32768;
    info->loads[2] = 3 * 65536 + 16384;
    return 0;
}

int failingLoads(struct sysinfo *) {
    errno = EFAULT;
    return -1;
}

TEST_F(SysctlFiguresTest, LoadAverageAndArgumentMaximum) {
    platform::bsd::testing::setSystemInformation(fixedLoads);
    int name[] = {CTL_VM, VM_LOADAVG};
    loadavg averages{};
    size_t size = sizeof averages;
    ASSERT_EQ(sysctl(name, 2, &averages, &size, nullptr, 0), 0);
    EXPECT_EQ(size, 16u);
    // The scale equals that of sysinfo, so the loads pass through unchanged: 3 * 65536 + 16384 is
    // 212992.
    EXPECT_EQ(averages.fscale, 65536);
    EXPECT_EQ(averages.ldavg[0], 65536u);
    EXPECT_EQ(averages.ldavg[1], 32768u);
    EXPECT_EQ(averages.ldavg[2], 212992u);
    platform::bsd::testing::setSystemInformation(failingLoads);
    EXPECT_EQ(sysctl(name, 2, &averages, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, EFAULT);

    int argumentMaximum[] = {CTL_KERN, KERN_ARGMAX};
    int maximum = 0;
    // Two bytes can't hold an int, so the call must refuse with ENOMEM and not cut the number.
    size = 2;
    EXPECT_EQ(sysctl(argumentMaximum, 2, &maximum, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    size = sizeof maximum;
    ASSERT_EQ(sysctl(argumentMaximum, 2, &maximum, &size, nullptr, 0), 0);
    // sysconf gives a long while the answer is an int, hence the cap at INT_MAX.
    EXPECT_EQ(maximum, std::min<long>(sysconf(_SC_ARG_MAX), INT_MAX));
}

TEST_F(SysctlFiguresTest, ProcessorFrequencyFromEachSource) {
    const std::string cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    // A null text means the file is not written, and hertz 0 means the call must fail. The base
    // frequency wins over the maximum, and both over the first "cpu MHz" line; a base of 0 is
    // passed over. The /sys files count in kHz, so 2100000 becomes 2100000000, while 2593.907 MHz
    // becomes 2593907000.
    struct Case {
        const char *base;
        const char *maximum;
        const char *cpuinfo;
        uint64_t hertz;
    } cases[] = {
        {"2100000\n", "3900000\n", "cpu MHz\t\t: 800.000\n", 2100000000},
        {nullptr, "3900000\n", "cpu MHz\t\t: 800.000\n", 3900000000},
        {nullptr, nullptr, "processor\t: 0\ncpu MHz\t\t: 2593.907\ncpu MHz\t\t: 1.0\n", 2593907000},
        {"0\n", nullptr, "cpu MHz : 4800\n", 4800000000},
        {nullptr, nullptr, "processor\t: 0\n", 0},
    };
    int name[] = {CTL_HW, HW_CPU_FREQ};
    for (const Case &c : cases) {
        // Files left from the case before would otherwise win over the source that this case is
        // about.
        remove("/sys");
        put("/proc/cpuinfo", c.cpuinfo);
        if (c.base != nullptr) {
            put(cpufreq + "base_frequency", c.base);
        }
        if (c.maximum != nullptr) {
            put(cpufreq + "cpuinfo_max_freq", c.maximum);
        }
        uint64_t hertz = 0;
        size_t size = sizeof hertz;
        const int result = sysctl(name, 2, &hertz, &size, nullptr, 0);
        if (c.hertz == 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errno, ENOENT);
            continue;
        }
        ASSERT_EQ(result, 0) << c.cpuinfo;
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(hertz, c.hertz) << c.cpuinfo;
        uint32_t tooSmall = 0;
        size = sizeof tooSmall;
        EXPECT_EQ(sysctl(name, 2, &tooSmall, &size, nullptr, 0), -1);
        EXPECT_EQ(errno, ENOMEM);
    }
}

TEST_F(SysctlFiguresTest, InstalledMemoryIsThePhysicalPages) {
    int name[] = {CTL_HW, HW_MEMSIZE};
    uint64_t bytes = 0;
    size_t size = sizeof bytes;
    ASSERT_EQ(sysctl(name, 2, &bytes, &size, nullptr, 0), 0);
    // Each factor is widened before multiplying, so the product is formed in 64 bits even where
    // long is narrower.
    EXPECT_EQ(bytes, uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)));
}

} // namespace
