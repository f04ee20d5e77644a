// A fixture system for libtop: a fresh root with the host's /proc and /sys
// files and processes made to order, a fixed clock and fixed load averages,
// and a printer that keeps libtop's messages.
#pragma once

#include "tessik/libtop/internal/Allocation.h"
#include "tessik/libtop/internal/TimeOfDay.h"
#include "tessik/libtop/libtop.h"

#include "platform/bsd/Sysctl.h"
#include "tests/support/SystemRootTest.h"

#include <cstdarg>
#include <string>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace libtop_testing {

// Time that fixedClock returns. As an inline variable it is one object for all files that include
// this header; a test may change it, and SetUp puts it back.
inline struct timeval s_now = {1000, 250000};

inline struct timeval fixedClock() { return s_now; }

// The kernel gives load averages in fixed point with 65536 as 1.0, so these read as 2.0, 0.5 and
// 0.25.
inline int fixedLoads(struct sysinfo *info) {
    info->loads[0] = 2 * 65536;
    info->loads[1] = 65536 / 2;
    info->loads[2] = 65536 / 4;
    return 0;
}

// The user data must be the vector of strings that init() passes. Text beyond 1023 characters is
// cut off by vsnprintf.
inline int keepMessage(void *data, const char *format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    static_cast<std::vector<std::string> *>(data)->push_back(text);
    return 0;
}

// One process of the fixture: its stat line, threads and files.
struct FixtureProcess {
    pid_t pid = 0;
    std::string name = "p";
    // Letter for the process's own stat line; the letters of its threads are set separately and
    // need not agree with it.
    char state = 'S';
    // Written as the second number of the Uid line, the effective id; the other three stay 0.
    uid_t uid = 0;
    uint64_t virtualBytes = 4096;
    uint64_t residentPages = 1;
    uint64_t userTicks = 0;
    uint64_t systemTicks = 0;
    // One letter per thread, the first for the main thread. The length is also the thread count in
    // the stat line.
    std::vector<char> threadStates = {'S'};
    int descriptors = 3;
    // Joined results of mapping(); left empty, the process has no regions.
    std::string smaps;
    // Written byte for byte, so the NUL after each argument has to be part of the string.
    std::string commandLine;
};

class LibtopFixture : public tessik::testing::SystemRootTest {
  protected:
    void SetUp() override {
        // Goes first because the files below are written under the root that the base class
        // provides.
        SystemRootTest::SetUp();
        s_now = {1000, 250000};
        tessik::libtop::testing::setTimeOfDay(fixedClock);
        platform::bsd::testing::setSystemInformation(fixedLoads);
        putHost(100, 10, 1000, 5);
        putNetworks(1000, 10, 2000, 20);
        putDisk("sda", 3, 8, 5, 16);
    }
    void TearDown() override {
        // libtop is finished while its files, clock and allocation hooks are still in place; the
        // root goes last.
        if (m_initialised) {
            libtop_fini();
        }
        tessik::libtop::testing::resetAllocations();
        tessik::libtop::testing::setTimeOfDay(nullptr);
        platform::bsd::testing::setSystemInformation(nullptr);
        SystemRootTest::TearDown();
    }

    // Records success, so that TearDown finishes libtop only when there is something to finish. A
    // test that calls libtop_init or libtop_fini directly has to keep the flag right itself.
    int init() {
        const int result = libtop_init(keepMessage, &m_messages);
        m_initialised = result == 0;
        return result;
    }

    static uint64_t pageBytes() { return uint64_t(sysconf(_SC_PAGESIZE)); }

    // The arguments are in libtop's order, the file in the kernel's: putHost(100, 10, 1000, 5)
    // writes "cpu  100 5 10 1000".
    void putHost(uint64_t user, uint64_t system, uint64_t idle, uint64_t nice) const {
        put("/proc/stat", "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) +
                              " " + std::to_string(idle) + " 0 0 0 0 0 0\n");
        // The kernel states these in kB: with 4096-byte pages, 50 pages become "200 kB".
        const auto pages = [](uint64_t n) { return std::to_string(n * pageBytes() / 1024) + " kB\n"; };
        put("/proc/meminfo", "MemFree: " + pages(50) + "Active: " + pages(60) + "Inactive: " + pages(70) +
                                 "Unevictable: " + pages(1) + "SUnreclaim: " + pages(1) + "KernelStack: " + pages(1) +
                                 "PageTables: " + pages(1));
        // The fault count repeats the user ticks, so a test that changes the ticks changes the
        // faults with them.
        put("/proc/vmstat", "pgfault " + std::to_string(user) + "\npgmajfault 3\npswpout 4\n");
    }

    // eth0 carries the figures; every interface beginning with "lo" carries noise.
    void putNetworks(uint64_t bytesIn, uint64_t packetsIn, uint64_t bytesOut, uint64_t packetsOut) const {
        // Eight receive columns, then eight transmit columns; bytes and packets lead each half and
        // the rest are zero.
        const auto line = [](const char *name, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
            return std::string(name) + ": " + std::to_string(a) + " " + std::to_string(b) + " 0 0 0 0 0 0 " +
                   std::to_string(c) + " " + std::to_string(d) + " 0 0 0 0 0 0\n";
        };
        put("/proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                                 line("    lo", 7, 7, 7, 7) + line("  eth0", bytesIn, packetsIn, bytesOut, packetsOut) +
                                 line("lonely", 9, 9, 9, 9) + line("lo2", 5, 5, 5, 5));
    }

    void putDisk(const std::string &name, uint64_t reads, uint64_t sectorsRead, uint64_t writes,
                 uint64_t sectorsWritten) const {
        put("/sys/block/" + name + "/stat", std::to_string(reads) + " 0 " + std::to_string(sectorsRead) + " 0 " +
                                                std::to_string(writes) + " 0 " + std::to_string(sectorsWritten) +
                                                " 0 0 0 0\n");
        // On a second call for the same disk only the figures change and the link is kept.
        // is_symlink looks at the link itself, so it does not matter whether the target exists.
        if (!std::filesystem::is_symlink(m_folder + "/sys/block/" + name + "/device")) {
            putLink("/sys/block/" + name + "/device", "../../devices/" + name);
        }
    }

    // Fields of a /proc stat line up to the resident pages. Fixed values include parent 1, 9 minor
    // and 2 major faults, priority 20 and start time 10. The size is in bytes but the resident
    // part in pages.
    static std::string statLine(pid_t id, const std::string &name, char state, uint64_t user, uint64_t system,
                                uint64_t virtualBytes, uint64_t residentPages, size_t threads = 1) {
        return std::to_string(id) + " (" + name + ") " + state + " 1 " + std::to_string(id) + " 0 0 0 0 9 0 2 0 " +
               std::to_string(user) + " " + std::to_string(system) + " 0 0 20 0 " + std::to_string(threads) + " 0 10 " +
               std::to_string(virtualBytes) + " " + std::to_string(residentPages) + "\n";
    }

    void putProcess(const FixtureProcess &process) const {
        const std::string folder = "/proc/" + std::to_string(process.pid);
        // Clears an earlier version of the process, whose extra threads or descriptors would
        // otherwise remain.
        remove(folder);
        put(folder + "/stat", statLine(process.pid, process.name, process.state, process.userTicks, process.systemTicks,
                                       process.virtualBytes, process.residentPages, process.threadStates.size()));
        put(folder + "/status", "Name:\t" + process.name + "\nUid:\t0\t" + std::to_string(process.uid) +
                                    "\t0\t0\nvoluntary_ctxt_switches:\t4\nnonvoluntary_ctxt_switches:\t1\n");
        put(folder + "/io", "syscr: 10\nsyscw: 5\n");
        put(folder + "/smaps", process.smaps);
        put(folder + "/cmdline", process.commandLine);
        for (size_t i = 0; i < process.threadStates.size(); ++i) {
            // The main thread has the process's own id and the others follow it, so processes with
            // several threads need ids far enough apart.
            const pid_t thread = process.pid + pid_t(i);
            put(folder + "/task/" + std::to_string(thread) + "/stat",
                statLine(thread, process.name, process.threadStates[i], 0, 0, 0, 0));
        }
        for (int i = 0; i < process.descriptors; ++i) {
            put(folder + "/fd/" + std::to_string(i), "");
        }
    }

    // One smaps mapping with its figures in pages.
    static std::string mapping(uintptr_t start, uintptr_t end, const char *permissions, const char *device,
                               uint64_t inode, uint64_t rssPages, uint64_t sharedPages, uint64_t privatePages) {
        char header[160];
        snprintf(header, sizeof header, "%lx-%lx %s 00000000 %s %lu   /file\n", (unsigned long)start,
                 (unsigned long)end, permissions, device, (unsigned long)inode);
        const uint64_t kb = pageBytes() / 1024;
        return std::string(header) + "Rss:   " + std::to_string(rssPages * kb) +
               " kB\nShared_Clean:   " + std::to_string(sharedPages * kb) +
               " kB\nShared_Dirty:   0 kB\nPrivate_Clean:   0 kB\n" +
               "Private_Dirty:   " + std::to_string(privatePages * kb) + " kB\n";
    }

    // Runs one iteration to its null end, after which the next call starts again from the first
    // record. Needs a sample first. The pointers refer to libtop's own records.
    std::vector<const libtop_pinfo_t *> processes() const {
        std::vector<const libtop_pinfo_t *> found;
        while (const libtop_pinfo_t *pinfo = libtop_piterate()) {
            found.push_back(pinfo);
        }
        return found;
    }

    const libtop_pinfo_t *process(pid_t pid) const {
        // Goes through the complete list on purpose: leaving libtop_piterate halfway would make
        // the next iteration start in the middle. The full pass also drops ended processes from
        // libtop. An unknown id gives null.
        for (const libtop_pinfo_t *pinfo : processes()) {
            if (pinfo->psamp.pid == pid) {
                return pinfo;
            }
        }
        return nullptr;
    }

    // Its address is libtop's user data from init() on; SetUp does not clear it.
    std::vector<std::string> m_messages;
    bool m_initialised = false;
};

} // namespace libtop_testing
