// A fixture host for the host-information classes: libtop's fixture system
// (a fresh root, a fixed clock, fixed load averages) with processors made to
// order, and a check that runs a step in a child process, for the figures
// that a process asks only once.
#pragma once

#include "tests/libtop/support/LibtopFixture.h"

#include "tessik/base/CException.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace hostinfo_testing {

// User, system, idle and nice ticks of one processor.
using Ticks = std::array<uint64_t, 4>;

class HostInfoFixture : public libtop_testing::LibtopFixture {
  protected:
    void SetUp() override {
        LibtopFixture::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "the first libtop sample of a process needs root";
        }
        putProcessors("0-1", "0-1", {{0, 0, 0, 0}, {0, 0, 0, 0}});
    }

    // The possible and online lists, and /proc/stat with one line per
    // processor in ticks (a processor at index i of ticks is cpu<i>).
    void putProcessors(const std::string &possible, const std::string &online, const std::vector<Ticks> &ticks) const {
        put("/sys/devices/system/cpu/possible", possible + "\n");
        put("/sys/devices/system/cpu/online", online + "\n");
        const auto line = [](const std::string &name, const Ticks &t) {
            // user nice system idle iowait irq softirq steal guest guest_nice
            return name + " " + std::to_string(t[0]) + " " + std::to_string(t[3]) + " " + std::to_string(t[1]) + " " +
                   std::to_string(t[2]) + " 0 0 0 0 0 0\n";
        };
        Ticks total{};
        std::string cpus;
        for (size_t i = 0; i < ticks.size(); ++i) {
            for (size_t j = 0; j < 4; ++j) {
                total[j] += ticks[i][j];
            }
            cpus += line("cpu" + std::to_string(i), ticks[i]);
        }
        put("/proc/stat", line("cpu ", total) + cpus);
    }

    void putProcessWithThreads(pid_t pid, const std::string &name, std::vector<char> threadStates = {'S'}) const {
        libtop_testing::FixtureProcess process;
        process.pid = pid;
        process.name = name;
        process.threadStates = std::move(threadStates);
        putProcess(process);
    }

    void advanceClock(long seconds, long microseconds) {
        libtop_testing::s_now.tv_sec += seconds;
        libtop_testing::s_now.tv_usec += microseconds;
    }
};

// The message of the exception that step throws, or "" when it throws none.
template <typename Step> std::string messageOf(Step step) {
    try {
        step();
    } catch (const tessik::CException &exception) {
        return exception.getMessage();
    }
    return "";
}

} // namespace hostinfo_testing
