/*
 * Compares the host figures with the running machine: processor count and installed memory must
 * equal what sysconf reports, while loads, process counts and used memory must fall within
 * plausible bounds after a second sample.
 */
#include "tessik/hostinfo/CHostInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The real machine, through the system's own /proc and /sys.
TEST(HostInfo, TheRealMachine) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the first libtop sample of a process needs root";
    }
    tessik::CHostInfo host(true);
    EXPECT_EQ(host.cpuInfo().cpuCount(), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_DOUBLE_EQ(host.memoryInfo().installedSize(),
                     double(uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE))) / (1 << 20));
    // Gives the kernel's tick counters time to move on, so the second sample can differ from the
    // first.
    usleep(20000);
    host.resample();
    for (int state = 0; state <= 4; ++state) {
        for (const double load : host.cpuInfo().cpuLoads(state)) {
            EXPECT_GE(load, 0.0);
            EXPECT_LE(load, 100.0);
        }
    }
    EXPECT_GT(host.cpuInfo().processes(), 0u);
    EXPECT_GE(host.cpuInfo().threads(), host.cpuInfo().processes());
    EXPECT_GT(host.memoryInfo().used(), 0.0);
    EXPECT_LT(host.memoryInfo().used(), host.memoryInfo().installedSize());
}

} // namespace
