/*
 * Checks memory, network and disk figures computed from counters that the fixture puts in place,
 * and the rate arithmetic behind them. A rate needs two samples with time between them, so a test
 * changes the files, moves the clock on and then resamples. The parts of a CHostInfo share one
 * sampler, so a single resample moves all of them. The arithmetic is also tested alone, on records
 * filled by hand.
 */
#include "tessik/hostinfo/CDiskInfo.h"
#include "tessik/hostinfo/CHostInfo.h"
#include "tessik/hostinfo/CMemoryInfo.h"
#include "tessik/hostinfo/CNetworkInfo.h"
#include "tessik/hostinfo/internal/Rates.h"

#include "tests/hostinfo/support/HostInfoFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using hostinfo_testing::messageOf;

// Turns bytes into megabytes of 2^20 bytes; being a power of two, it adds no rounding error.
constexpr double kMB = 1.0 / (1 << 20);

class FiguresTest : public hostinfo_testing::HostInfoFixture {};

TEST_F(FiguresTest, MemoryFigures) {
    tessik::CMemoryInfo memory(true);
    // The fixture host: 50 free, 60 active, 70 inactive and 4 wired pages.
    const double page = double(pageBytes()) * kMB;
    EXPECT_DOUBLE_EQ(memory.available(), 50 * page);
    EXPECT_DOUBLE_EQ(memory.active(), 60 * page);
    EXPECT_DOUBLE_EQ(memory.inactive(), 70 * page);
    EXPECT_DOUBLE_EQ(memory.wired(), 4 * page);
    // Free pages are left out: 4 + 60 + 70 gives 134 pages.
    EXPECT_DOUBLE_EQ(memory.used(), memory.wired() + memory.active() + memory.inactive());
    EXPECT_EQ(memory.pageIns(), 3u);
    EXPECT_EQ(memory.pageOuts(), 4u);
    // Compared with the real machine, because this figure does not come from the fixture's files.
    EXPECT_DOUBLE_EQ(tessik::CMemoryInfo::installedSize(),
                     double(uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE))) * kMB);

    // Memory of 4 GB and more is reported whole.
    const uint64_t pages = (uint64_t(6) << 30) / pageBytes();
    put("/proc/meminfo", "MemFree: " + std::to_string(pages * pageBytes() / 1024) +
                             " kB\nActive: 0 kB\nInactive: 0 kB\nUnevictable: 0 kB\nSUnreclaim: 0 kB\n"
                             "KernelStack: 0 kB\nPageTables: 0 kB\n");
    memory.resample();
    EXPECT_DOUBLE_EQ(memory.available(), 6 * 1024.0);
}

// libtop opens the interface table when it is initialised, so this runs in
// a new process whose first sample reads the fixture's table. It prints
// every network and disk figure, then every rate between two samples taken
// at the same moment.
TEST_F(FiguresTest, NetworkAndDiskCountsAndRates) {
    // In this style the child starts the test program afresh instead of continuing a copy of this
    // process, so libtop is not yet initialised there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two seconds lie between the first two samples. Incoming packets rise by 32 across the wrap,
    // so the count reads 16 and the rate is also 16; incoming data goes from 3 to 7 MB, or 2 MB a
    // second. Disk amounts are in sectors of 512 bytes: 6144 are 3 MB, up from 1 MB, or 1 MB a
    // second. The last sample has no time before it, and its rates must be 0, not a division by
    // zero.
    EXPECT_EXIT(
        {
            tessik::CHostInfo host(true);
            tessik::CNetworkInfo &network = host.networkInfo();
            tessik::CDiskInfo &disk = host.diskInfo();
            putNetworks(3 << 20, 0xFFFFFFF0, 1 << 20, 100);
            putDisk("sda", 10, 2048, 20, 4096);
            host.resample();
            putNetworks(7 << 20, 0x100000010, 3 << 20, 300);
            putDisk("sda", 30, 6144, 60, 8192);
            advanceClock(2, 0);
            host.resample();
            std::fprintf(stderr, "%u %u %g %g %g %g %g %g|", network.packetIns(), network.packetOuts(),
                         network.dataIn(), network.dataOut(), network.packetInRate(), network.packetOutRate(),
                         network.dataInRate(), network.dataOutRate());
            std::fprintf(stderr, "%u %u %g %g %g %g %g %g|", disk.readIns(), disk.writeOuts(), disk.dataIn(),
                         disk.dataOut(), disk.readInRate(), disk.writeOutRate(), disk.dataInRate(), disk.dataOutRate());
            host.resample();
            std::fprintf(stderr, "%g %g %g %g %g %g %g %g", network.packetInRate(), network.packetOutRate(),
                         network.dataInRate(), network.dataOutRate(), disk.readInRate(), disk.writeOutRate(),
                         disk.dataInRate(), disk.dataOutRate());
            std::exit(0);
        },
        // The packet counter wrapped past 2^32 and still counts forward.
        ::testing::ExitedWithCode(0), "^16 300 7 3 16 100 2 1\\|30 60 3 4 10 20 1 1\\|0 0 0 0 0 0 0 0$");
}

TEST(Rates, ElapsedTimeInThirtyTwoBitArithmetic) {
    struct Case {
        timeval previous;
        timeval current;
        // Current less previous, with seconds and microseconds taken apart: from 1000.9 to 1001.1
        // is 1000 - 800 = 200. A clock that was set back gives a negative time.
        double milliseconds;
    } cases[] = {
        {{1000, 250000}, {1002, 750000}, 2500},
        {{1000, 900000}, {1001, 100000}, 200},
        {{1000, 5}, {1000, 5}, 0},
        {{1000, 0}, {999, 0}, -1000},
    };
    for (const Case &c : cases) {
        libtop_tsamp_t record{};
        record.prev_time = c.previous;
        record.time = c.current;
        EXPECT_DOUBLE_EQ(tessik::internal::elapsedMilliseconds(record), c.milliseconds);
    }
    // The previous time stays zero, so ten seconds have passed for all three rates below.
    libtop_tsamp_t record{};
    record.time = {10, 0};
    // From 0xFFFFFFFB to 5 is ten steps across the wrap, or 1 a second. The difference is read as
    // signed, so falling from 10 to 0 gives -1, not a huge rate.
    EXPECT_DOUBLE_EQ(tessik::internal::countRate(record, 5, 0xFFFFFFFB), 1);
    EXPECT_DOUBLE_EQ(tessik::internal::countRate(record, 0, 10), -1);
    // Byte counts are 64 bits wide: 10 * 2^40 bytes in ten seconds are 2^40 a second, which is
    // 2^20 MB.
    EXPECT_DOUBLE_EQ(tessik::internal::byteRate(record, uint64_t(30) << 40, uint64_t(20) << 40), 1 << 20);
}

TEST_F(FiguresTest, HostInfoMembersShareOneSampler) {
    tessik::CHostInfo snapshot(true);
    // The sequence number grows with each libtop sample, so it shows how many were taken.
    const uint32_t seq = snapshot.memoryInfo().libtopSamples()->seq;
    snapshot.resample();
    EXPECT_EQ(snapshot.cpuInfo().libtopSamples()->seq, seq + 1);
    EXPECT_EQ(snapshot.diskInfo().libtopSamples()->seq, seq + 1);
    // The same address, not merely equal contents: the parts hold one set of samples between them.
    EXPECT_EQ(snapshot.cpuInfo().machSamples(), snapshot.networkInfo().machSamples());

    tessik::CHostInfo live(false);
    const uint32_t next = live.libtopSamples()->seq;
    live.resample();
    // The resample and the read after it together take only one new sample, even for an object
    // that is not a snapshot.
    EXPECT_EQ(live.memoryInfo().libtopSamples()->seq, next + 1);

    // The cast selects the constructor that takes a sampler instead of the copy constructor. A
    // resample through the new object is then seen by the first one too.
    tessik::CHostInfo shared(static_cast<const tessik::CSampler &>(snapshot));
    shared.resample();
    EXPECT_EQ(snapshot.cpuInfo().machSamples(), shared.cpuInfo().machSamples());
}

} // namespace
