/*
 * Checks processor loads, counts, name and speed against system files that the fixture puts in
 * place. A load is the share of ticks between two samples, so each test writes counters, samples,
 * writes later counters and samples again; the order of these steps decides the result. An object
 * constructed with true keeps its samples until resample is called, while one constructed with
 * false samples at each named load call. Name and speed are kept for the life of a process, so
 * their tests run in child processes.
 */
#include "tessik/hostinfo/CCPUInfo.h"

#include "tests/hostinfo/support/HostInfoFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using hostinfo_testing::messageOf;
using hostinfo_testing::Ticks;

class CPUInfoTest : public hostinfo_testing::HostInfoFixture {};

TEST_F(CPUInfoTest, LoadsOfTheTicksBetweenTwoSamples) {
    // One more than the largest 32-bit counter value; the last case starts below it and ends
    // above.
    const uint64_t wrap = uint64_t(1) << 32;
    struct Case {
        Ticks before;
        Ticks after;
        // Percentages of the ticks passed. The first case adds 10, 20, 30 and 40 ticks, 100 in
        // all, so the loads equal the ticks and all but idle is 70. Without any ticks the loads
        // are 0 and nothing is divided by zero. In the wrapped case user gains 50 and idle 100 of
        // 150 ticks.
        std::vector<double> loads; // user, system, idle, nice, all but idle
    } cases[] = {
        {{10, 20, 30, 40}, {20, 40, 60, 80}, {10, 20, 30, 40, 70}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}, {0, 0, 0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 100, 0}, {0, 0, 100, 0, 0}},
        // A counter that wrapped past 2^32 still counts forward.
        {{wrap - 25, 0, wrap - 50, 0}, {wrap + 25, 0, wrap + 50, 0}, {100.0 / 3, 0, 200.0 / 3, 0, 100.0 / 3}},
    };
    for (const Case &c : cases) {
        // Both processors get the same ticks, so the total must equal the load of each.
        putProcessors("0-1", "0-1", {c.before, c.before});
        tessik::CCPUInfo cpu(true);
        putProcessors("0-1", "0-1", {c.after, c.after});
        cpu.resample();
        for (int state = 0; state <= 4; ++state) {
            const std::vector<double> loads = cpu.cpuLoads(state);
            ASSERT_EQ(loads.size(), 2u);
            // A tolerance is needed because the wrapped case gives thirds.
            EXPECT_NEAR(loads[0], c.loads[size_t(state)], 1e-9) << state;
            EXPECT_NEAR(cpu.totalCPULoad(state), c.loads[size_t(state)], 1e-9) << state;
        }
    }
}

TEST_F(CPUInfoTest, NamedLoadsAndTheirStates) {
    putProcessors("0-1", "0-1", {{0, 0, 0, 0}, {0, 0, 0, 0}});
    tessik::CCPUInfo cpu(false);
    putProcessors("0-1", "0-1", {{10, 20, 30, 40}, {40, 30, 20, 10}});
    // Takes the sample that holds the new ticks. userLoads then samples once more, finds no change
    // and gives 0, although ticks passed before.
    cpu.machSamples();
    // Each named call samples anew; between unchanged samples the loads read 0.
    EXPECT_EQ(cpu.userLoads(), (std::vector<double>{0, 0}));
    EXPECT_EQ(cpu.totalCPULoad(), 0.0);

    tessik::CCPUInfo snapshot(true);
    putProcessors("0-1", "0-1", {{20, 40, 60, 80}, {80, 60, 40, 20}});
    // Still 0 although the files have changed: this object holds one sample and reads nothing
    // until resample.
    EXPECT_EQ(snapshot.cpuLoads(), (std::vector<double>{0, 0}));
    snapshot.resample();
    // The first processor gained 10, 20, 30 and 40 ticks, the second 40, 30, 20 and 10. Each
    // gained 100, so ticks read as percentages, and each total is 50 of 200 ticks, or 25.
    EXPECT_EQ(snapshot.userLoads(), (std::vector<double>{10, 40}));
    EXPECT_EQ(snapshot.systemLoads(), (std::vector<double>{20, 30}));
    EXPECT_EQ(snapshot.idleLoads(), (std::vector<double>{30, 20}));
    EXPECT_EQ(snapshot.niceLoads(), (std::vector<double>{40, 10}));
    EXPECT_EQ(snapshot.cpuLoads(), (std::vector<double>{70, 80}));
    EXPECT_DOUBLE_EQ(snapshot.totalUserLoad(), 25);
    EXPECT_DOUBLE_EQ(snapshot.totalSystemLoad(), 25);
    EXPECT_DOUBLE_EQ(snapshot.totalIdleLoad(), 25);
    EXPECT_DOUBLE_EQ(snapshot.totalNiceLoad(), 25);
    // The values on either side of the valid states 0 to 4.
    for (const int state : {5, -1}) {
        EXPECT_EQ(messageOf([&] { snapshot.cpuLoads(state); }), "requested unknown CPU state");
    }
}

TEST_F(CPUInfoTest, RunningProcessorsAndChangingCounts) {
    // Four processors exist but number 1 is not running, so three are counted.
    putProcessors("0-3", "0,2-3", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    tessik::CCPUInfo cpu(true);
    EXPECT_EQ(cpu.cpuCount(), 3);
    EXPECT_EQ(cpu.cpuLoads().size(), 3u);
    // Processors taken away between two samples: only those both samples have.
    putProcessors("0-1", "0-1", {{1, 1, 1, 1}, {2, 2, 2, 2}});
    cpu.resample();
    // Equal ticks in all four states leave a quarter idle, hence 75 for both remaining processors.
    EXPECT_EQ(cpu.cpuLoads(), (std::vector<double>{75, 75}));

    remove("/sys/devices/system/cpu/online");
    EXPECT_EQ(messageOf([] { tessik::CCPUInfo cpu(true); }), "failed host_processor_info(PROCESSOR_BASIC_INFO");
    // With the whole folder gone, an object that already exists fails too, at the load query and
    // not at the count.
    remove("/sys/devices/system/cpu");
    EXPECT_EQ(messageOf([&] { cpu.resample(); }), "failed host_processor_info(PROCESSOR_CPU_LOAD_INFO");
}

TEST_F(CPUInfoTest, ProcessesAndThreads) {
    putProcessWithThreads(7, "p", {'S', 'R', 'S'});
    putProcessWithThreads(30, "q");
    tessik::CCPUInfo cpu(true);
    EXPECT_EQ(cpu.processes(), 2u);
    // Three threads of the first process and the single one that the second gets by default.
    EXPECT_EQ(cpu.threads(), 4u);
}

// The processor's name and speed are asked once per process, so each
// source is read in a child of its own; the child prints what it found.
class CPUInfoSourcesTest : public hostinfo_testing::HostInfoFixture {
  protected:
    // Writes four fields divided by bars: the speed, the first answer for the type or its failure,
    // the second answer, and the failure of the speed query. The speed comes first because its
    // call prints it directly.
    [[noreturn]] static void printTypeAndSpeed() {
        tessik::CCPUInfo cpu(true);
        std::string type;
        const std::string failure = messageOf([&] { type = cpu.cpuType()->getCharPtr(); });
        const std::string speed = messageOf([&] { std::fprintf(stderr, "%.6f", cpu.cpuSpeed()); });
        std::fprintf(stderr, "|%s%s|%s|%s", failure.c_str(), type.c_str(), cpu.cpuType()->getCharPtr(), speed.c_str());
        std::exit(0);
    }
};

TEST_F(CPUInfoSourcesTest, TheDeviceTreeNamesTheProcessor) {
    // Device tree strings include their zero byte. The length is given because a plain literal
    // would end before it.
    put("/proc/device-tree/cpus/cpu@0/device_type", std::string("cpu\0", 4));
    put("/proc/device-tree/cpus/cpu@0/name", std::string("PowerPC,G5\0", 11));
    put("/proc/device-tree/cpus/cpu@0/cpu-version", std::string("\0\x39\x02\x02", 4));
    // A node that is not a processor stands beside the real one and must be passed over.
    put("/proc/device-tree/cpus/l2-cache/device_type", std::string("cache\0", 6));
    // Given in kilohertz, so 2500000 is 2.5 GHz. The base frequency is preferred to the higher
    // maximum below it.
    put("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2500000\n");
    put("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3000000\n");
    EXPECT_EXIT(printTypeAndSpeed(), ::testing::ExitedWithCode(0),
                "^2\\.500000\\|PowerPC G5 \\(2\\.2\\)\\|PowerPC G5 \\(2\\.2\\)\\|$");
}

TEST_F(CPUInfoSourcesTest, CpuinfoNamesTheProcessor) {
    // 2.6 GHz does not fit a signed 32-bit count of hertz.
    put("/proc/cpuinfo", "processor\t: 0\nmodel\t\t: 85\nmodel name\t: Xeon(R), Gold, 6132\nstepping\t: 4\n"
                         "cpu MHz\t\t: 2600.000\n");
    EXPECT_EXIT(printTypeAndSpeed(), ::testing::ExitedWithCode(0),
                "^2\\.600000\\|Xeon\\(R\\)  Gold  6132 \\(85\\.4\\)\\|Xeon\\(R\\)  Gold  6132 \\(85\\.4\\)\\|$");
}

TEST_F(CPUInfoSourcesTest, MissingSourcesGiveUnknownAndAFailedQuery) {
    // With neither a name nor a speed the type falls back to "Unknown", but the speed query
    // throws.
    put("/proc/cpuinfo", "processor\t: 0\n");
    EXPECT_EXIT(printTypeAndSpeed(), ::testing::ExitedWithCode(0),
                "^\\|Unknown\\|Unknown\\|failed sysctl for HW_CPU_FREQ, err = -1$");
    put("/proc/device-tree/cpus/cpu@0/device_type", std::string("cpu\0", 4));
    put("/proc/device-tree/cpus/cpu@0/name", std::string(200, 'x') + '\0');
    // A name too long for the processor's text: the first call fails, the
    // next gives what is cached.
    EXPECT_EXIT(printTypeAndSpeed(), ::testing::ExitedWithCode(0), "\\|nameBuf overrun\\|Unknown\\|");
}

} // namespace
