/*
 * Checks the system-wide figures of libtop and how it behaves when a source of them fails. The
 * tests write host files, initialise, change files or the clock, sample, and read the one
 * structure that libtop_tsamp() returns, which is updated in place. They pin down which values are
 * taken at initialisation and which at a sample, and how current, previous and first values move
 * along. The failure tests remove or spoil one source at a time, or let one allocation after
 * another fail, and check the result and the messages kept by the fixture.
 */
#include "tests/libtop/support/LibtopFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using libtop_testing::FixtureProcess;
using libtop_testing::s_now;

class LibtopSystemTest : public libtop_testing::LibtopFixture {};

TEST_F(LibtopSystemTest, TheFirstSampleIsItsOwnBeginAndPrev) {
    FixtureProcess big;
    big.pid = 10;
    // 6 GiB does not fit in 32 bits, so a total cut to that width would show.
    big.virtualBytes = uint64_t(6) << 30;
    big.threadStates = {'S', 'R', 'S'};
    putProcess(big);
    ASSERT_EQ(init(), 0);
    const libtop_tsamp_t *t = libtop_tsamp();
    EXPECT_EQ(t->seq, 0u);
    EXPECT_EQ(t->page_size, pageBytes());
    // Changed between init and the sample, to tell apart the values that each of them reads.
    putHost(150, 20, 1100, 6);
    s_now = {2000, 0};
    ASSERT_EQ(libtop_sample(0, 0), 0);
    EXPECT_TRUE(m_messages.empty());

    EXPECT_EQ(t->seq, 1u);
    for (const struct timeval *time : {&t->time, &t->prev_time, &t->begin_time}) {
        // All three times are the 1000.25 seconds of initialisation: moving the clock to 2000
        // before the first sample has no effect.
        EXPECT_EQ(time->tv_sec, 1000);
        EXPECT_EQ(time->tv_usec, 250000);
    }
    // Order is user, system, idle, nice, as in the arguments of putHost. The begin and previous
    // ticks come from init, the current ones from the sample.
    const uint32_t initTicks[4] = {100, 10, 1000, 5};
    const uint32_t sampleTicks[4] = {150, 20, 1100, 6};
    EXPECT_EQ(std::memcmp(t->begin_cpu_ticks, initTicks, sizeof initTicks), 0);
    EXPECT_EQ(std::memcmp(t->prev_cpu_ticks, initTicks, sizeof initTicks), 0);
    EXPECT_EQ(std::memcmp(t->cpu_ticks, sampleTicks, sizeof sampleTicks), 0);
    EXPECT_FLOAT_EQ(t->load_avg[0], 2.0f);
    EXPECT_FLOAT_EQ(t->load_avg[1], 0.5f);
    EXPECT_FLOAT_EQ(t->load_avg[2], 0.25f);
    EXPECT_EQ(t->vm_stats.free_count, 50u);
    // One page each from Unevictable, SUnreclaim, KernelStack and PageTables.
    EXPECT_EQ(t->vm_stats.wire_count, 4u);
    EXPECT_EQ(t->vm_stats.faults, 150u);
    // Unlike the ticks, the memory figures have no earlier reading from init: the first sample
    // fills the begin and previous copies with its own values.
    EXPECT_EQ(std::memcmp(&t->begin_vm_stats, &t->vm_stats, sizeof t->vm_stats), 0);
    EXPECT_EQ(std::memcmp(&t->prev_vm_stats, &t->vm_stats, sizeof t->vm_stats), 0);
    // Each row holds the current, begin and previous value of one counter, all equal after the
    // first sample.
    const uint64_t net[][3] = {{t->net_bytes_in, t->begin_net_bytes_in, t->prev_net_bytes_in},
                               {t->net_packets_in, t->begin_net_packets_in, t->prev_net_packets_in},
                               {t->net_bytes_out, t->begin_net_bytes_out, t->prev_net_bytes_out},
                               {t->net_packets_out, t->begin_net_packets_out, t->prev_net_packets_out},
                               {t->disk_reads, t->begin_disk_reads, t->prev_disk_reads},
                               {t->disk_bytes_read, t->begin_disk_bytes_read, t->prev_disk_bytes_read},
                               {t->disk_writes, t->begin_disk_writes, t->prev_disk_writes},
                               {t->disk_bytes_written, t->begin_disk_bytes_written, t->prev_disk_bytes_written}};
    // Only eth0 shows in the network figures; the noise on the other interfaces, "lonely"
    // included, must not. Disk sectors count as 512 bytes.
    const uint64_t expected[] = {1000, 10, 2000, 20, 3, 8 * 512, 5, 16 * 512};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(net[i][0], expected[i]) << i;
        EXPECT_EQ(net[i][1], expected[i]) << i;
        EXPECT_EQ(net[i][2], expected[i]) << i;
    }
    EXPECT_EQ(t->virtual_size, uint64_t(6) << 30);
    EXPECT_EQ(t->thread_count, 3u);
    EXPECT_EQ(t->state_counts[LIBTOP_STATE_RUN], 1u);
    EXPECT_EQ(t->shared_lib_count + t->shared_lib_code + t->shared_lib_data + t->shared_lib_other, 0u);
    EXPECT_EQ(t->shared_lib_vsize, 0u);
}

TEST_F(LibtopSystemTest, LaterSamplesKeepTheOneBefore) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    putHost(300, 40, 1500, 9);
    putNetworks(5000, 50, 6000, 60);
    putDisk("sda", 4, 10, 6, 20);
    // A disk that appears after the first sample simply joins the sums: 4 + 1 reads, and 20 + 1
    // sectors written.
    putDisk("sdb", 1, 1, 1, 1);
    s_now = {1010, 500000};
    ASSERT_EQ(libtop_sample(0, 0), 0);
    const libtop_tsamp_t *t = libtop_tsamp();
    EXPECT_EQ(t->seq, 2u);
    EXPECT_EQ(t->prev_time.tv_sec, 1000);
    EXPECT_EQ(t->time.tv_sec, 1010);
    EXPECT_EQ(t->time.tv_usec, 500000);
    EXPECT_EQ(t->begin_time.tv_sec, 1000);
    // Previous values come from the first sample and begin values stay with it; after two samples
    // both still read the same.
    EXPECT_EQ(t->prev_cpu_ticks[LIBTOP_CPU_USER], 100u);
    EXPECT_EQ(t->cpu_ticks[LIBTOP_CPU_USER], 300u);
    EXPECT_EQ(t->begin_cpu_ticks[LIBTOP_CPU_USER], 100u);
    EXPECT_EQ(t->prev_vm_stats.faults, 100u);
    EXPECT_EQ(t->vm_stats.faults, 300u);
    EXPECT_EQ(t->begin_vm_stats.faults, 100u);
    EXPECT_EQ(t->net_bytes_in, 5000u);
    EXPECT_EQ(t->prev_net_bytes_in, 1000u);
    EXPECT_EQ(t->begin_net_bytes_in, 1000u);
    EXPECT_EQ(t->net_packets_out, 60u);
    EXPECT_EQ(t->disk_reads, 5u);
    EXPECT_EQ(t->prev_disk_reads, 3u);
    EXPECT_EQ(t->disk_bytes_written, 21u * 512);
    EXPECT_EQ(t->begin_disk_bytes_written, 16u * 512);
}

TEST_F(LibtopSystemTest, ADiskWithoutStatisticsAddsNothing) {
    // Only the statistics file goes. The disk's folder and device link stay, so libtop still meets
    // the disk, skips it without failing, and reports the 2 reads of sdc.
    remove("/sys/block/sda/stat");
    putDisk("sdc", 2, 2, 2, 2);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    EXPECT_EQ(libtop_tsamp()->disk_reads, 2u);
}

TEST_F(LibtopSystemTest, ANullPrinterDropsTheUserData) {
    int data = 0;
    remove("/proc/net/dev");
    // Fails because the interface file is gone, so there is something to report while the printer
    // is null. The int stands in for user data and must not be written to.
    EXPECT_EQ(libtop_init(nullptr, &data), 1);
    putNetworks(1, 1, 1, 1);
    ASSERT_EQ(libtop_init(nullptr, &data), 0);
    // Set by hand because libtop_init was called directly and not through init(); without it
    // TearDown would skip libtop_fini.
    m_initialised = true;
    remove("/proc/meminfo");
    EXPECT_EQ(libtop_sample(0, 0), 1);
    EXPECT_EQ(data, 0);
}

struct FailureCase {
    const char *name;
    // True breaks the system before init, which must then fail; false breaks it between a good
    // init and the sample.
    bool atInit;
    std::function<void()> breakIt;
    // The complete text of the one message expected.
    std::string message;
};

TEST_F(LibtopSystemTest, EachFailureIsReportedOnce) {
    // Declared ahead of the table because the "argument area" case captures it by reference and
    // writes it when its turn comes.
    FixtureProcess launcher;
    launcher.pid = 20;
    launcher.name = LIBTOP_LAUNCHER_NAME;
    const std::vector<FailureCase> cases = {
        {"interfaces", true, [this] { remove("/proc/net/dev"); },
         std::string("Error in kvm_openfiles(): ") + std::strerror(ENOENT)},
        {"ticks at init", true, [this] { remove("/proc/stat"); }, "Error in host_statistics(): failure"},
        {"task list", false, [this] { remove("/proc"); }, "Error in processor_set_tasks(): failure"},
        {"kernel record", false, [this] { put("/proc/30/stat", "30 (cut"); },
         std::string("libtop_p_task_update(): Error in sysctl(): ") + std::strerror(EIO)},
        {"argument area", false,
         [this, &launcher] {
             // The launcher's name makes libtop turn to the command line. putProcess has just
             // written that as a plain file, which must go before a folder can take its place;
             // reading a folder then fails with EISDIR.
             putProcess(launcher);
             remove("/proc/20/cmdline");
             std::filesystem::create_directories(m_folder + "/proc/20/cmdline");
         },
         std::string("libtop_p_proc_command(): Error in sysctl(): ") + std::strerror(EISDIR)},
        {"load averages", false,
         [] {
             platform::bsd::testing::setSystemInformation([](struct sysinfo *) {
                 errno = EPERM;
                 return -1;
             });
         },
         std::string("libtop_p_loadavg_update(): Error in sysctl(): ") + std::strerror(EPERM)},
        {"ticks", false, [this] { put("/proc/stat", "cpu 1 2\n"); }, "Error in host_statistics(): failure"},
        {"memory", false, [this] { remove("/proc/vmstat"); }, "Error in host_statistics(): failure"},
        {"disks", false, [this] { remove("/sys/block"); }, "Error in IOServiceGetMatchingServices()"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs an undamaged system, so the fixture is taken down and set up again by
        // hand. The calls stay paired: the first TearDown closes the framework's SetUp, and the
        // framework's TearDown closes the last one here.
        TearDown();
        SetUp();
        // SetUp does not empty the list, so messages of the case before would otherwise be
        // compared again.
        m_messages.clear();
        if (c.atInit) {
            c.breakIt();
            EXPECT_EQ(init(), 1);
        } else {
            ASSERT_EQ(init(), 0);
            c.breakIt();
            EXPECT_EQ(libtop_sample(0, 0), 1);
            // The sequence number has moved on although the sample failed.
            EXPECT_EQ(libtop_tsamp()->seq, 1u);
        }
        // Compares the whole list, so a second copy of the message fails the case as well.
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message});
    }
}

TEST_F(LibtopSystemTest, AFailedInitLeavesNothingAndCanBeRepeated) {
    FixtureProcess forty;
    forty.pid = 40;
    putProcess(forty);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(1, 0), 0);
    libtop_fini();
    // libtop_fini was called directly, so the flag must follow, or TearDown would call it a second
    // time.
    m_initialised = false;
    namespace hooks = tessik::libtop::testing;
    hooks::resetAllocations();
    ASSERT_EQ(init(), 0);
    // Number of allocations in one successful init; the loop below lets each of them fail in turn,
    // counting from 1.
    const uint64_t initAllocations = hooks::allocationCount();
    libtop_fini();
    m_initialised = false;
    for (uint64_t failing = 1; failing <= initAllocations; ++failing) {
        hooks::resetAllocations(failing);
        EXPECT_EQ(init(), 1) << failing;
    }
    // Running out of memory is reported by the result alone, so nothing may have been printed so
    // far.
    EXPECT_TRUE(m_messages.empty());
    hooks::resetAllocations();
    remove("/proc/net/dev");
    EXPECT_EQ(init(), 1);
    putNetworks(1, 1, 1, 1);
    ASSERT_EQ(init(), 0);
    // A sample that runs out of memory fails without a message, and the next one works.
    ASSERT_EQ(libtop_sample(0, 0), 0);
    // Counting starts after a first sample, when the records already exist, because the loop below
    // repeats samples in that same situation.
    hooks::resetAllocations();
    ASSERT_EQ(libtop_sample(0, 0), 0);
    const uint64_t sampleAllocations = hooks::allocationCount();
    // With a count of zero the loop would check nothing and still pass.
    ASSERT_GT(sampleAllocations, 0u);
    for (uint64_t failing = 1; failing <= sampleAllocations; ++failing) {
        hooks::resetAllocations(failing);
        // Every number up to the count must still be reached, so a failed sample may not leave
        // behind anything that spares the next one an allocation.
        EXPECT_EQ(libtop_sample(0, 0), 1) << failing;
    }
    hooks::resetAllocations();
    EXPECT_EQ(libtop_sample(0, 0), 0);
    // The one message is from the init without /proc/net/dev; the failed allocations added none.
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_NE(process(40), nullptr);
}

} // namespace
