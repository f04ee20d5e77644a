/*
 * Checks the Mach host, processor and processor-set calls against files laid out like Linux's
 * /proc and /sys. A test puts the files it needs through the SystemRootTest fixture, makes the
 * call and compares the numbers; removing or spoiling a file leads to the failure cases. Arrays
 * that a call hands out go back through vm_deallocate and port names through mach_port_deallocate,
 * so the tests also cover who has to release what.
 */
#include "platform/mach/MachHost.h"
#include "platform/mach/MachTask.h"
#include "platform/mach/MachVM.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

namespace {

class MachHostTest : public tessik::testing::SystemRootTest {
  protected:
    void putHostFiles() const {
        // The values differ from one another, so a field added to the wrong state changes a sum.
        // The cpu0 line differs from the total line, which shows which of the two was read.
        put("/proc/stat", "cpu  10 20 30 40 50 60 70 80 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\n");
        // Sizes are written in kB but scaled from the machine's page size, so the expected page
        // counts hold whatever that size is. With 4 kB pages, pages(100) writes 400 kB, which must
        // be read back as 100 pages.
        const uint64_t kb = uint64_t(sysconf(_SC_PAGESIZE)) / 1024;
        const auto pages = [kb](uint64_t n) { return std::to_string(n * kb) + " kB\n"; };
        put("/proc/meminfo", "MemTotal: " + pages(1000) + "MemFree: " + pages(100) + "Active: " + pages(200) +
                                 "Inactive: " + pages(300) + "Unevictable: " + pages(1) + "SUnreclaim: " + pages(2) +
                                 "KernelStack: " + pages(3) + "PageTables: " + pages(4));
        put("/proc/vmstat", "pgfault 77\npgmajfault 5\npswpin 9\npswpout 6\n");
    }
};

TEST_F(MachHostTest, ProcessorTicksAndMemoryStatistics) {
    putHostFiles();
    host_cpu_load_info load{};
    mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
    ASSERT_EQ(host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count),
              KERN_SUCCESS);
    // The count goes in as the room available and comes back as the number of words filled, one
    // for each CPU state.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(load.cpu_ticks[CPU_STATE_USER], 10u);
    EXPECT_EQ(load.cpu_ticks[CPU_STATE_NICE], 20u);
    // System time takes in the interrupt and soft interrupt fields, and idle time takes in waiting
    // for I/O. The eighth field, 80, is counted in none of the four states.
    EXPECT_EQ(load.cpu_ticks[CPU_STATE_SYSTEM], 30u + 60 + 70);
    EXPECT_EQ(load.cpu_ticks[CPU_STATE_IDLE], 40u + 50);

    vm_statistics statistics{};
    // Set afresh because the call above left 4 in it.
    count = HOST_VM_INFO_COUNT;
    ASSERT_EQ(host_statistics(mach_host_self(), HOST_VM_INFO, reinterpret_cast<host_info_t>(&statistics), &count),
              KERN_SUCCESS);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(statistics.free_count, 100u);
    EXPECT_EQ(statistics.active_count, 200u);
    EXPECT_EQ(statistics.inactive_count, 300u);
    // Wired memory is the sum of unevictable, unreclaimable slab, kernel stack and page table
    // pages: 1 + 2 + 3 + 4.
    EXPECT_EQ(statistics.wire_count, 10u);
    // Comes from the major faults, not from pswpin, which is 9 in the file.
    EXPECT_EQ(statistics.pageins, 5u);
    EXPECT_EQ(statistics.pageouts, 6u);
    EXPECT_EQ(statistics.faults, 77u);
    // These five counters have no counterpart in the files and are reported as zero.
    EXPECT_EQ(statistics.zero_fill_count + statistics.reactivations + statistics.cow_faults + statistics.lookups +
                  statistics.hits,
              0u);

    vm_size_t page = 0;
    ASSERT_EQ(host_page_size(mach_host_self(), &page), KERN_SUCCESS);
    EXPECT_EQ(page, vm_size_t(sysconf(_SC_PAGESIZE)));
}

TEST_F(MachHostTest, StatisticsFailures) {
    putHostFiles();
    host_cpu_load_info load{};
    // One word too few for the structure, which is refused rather than filled in part.
    mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT - 1;
    EXPECT_EQ(host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count),
              KERN_FAILURE);
    // Restored so that the calls below fail for their own reasons and not for lack of room.
    count = HOST_CPU_LOAD_INFO_COUNT;
    EXPECT_EQ(host_statistics(mach_task_self(), HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count),
              KERN_INVALID_ARGUMENT);
    EXPECT_EQ(host_statistics(mach_host_self(), 99, reinterpret_cast<host_info_t>(&load), &count),
              KERN_INVALID_ARGUMENT);
    remove("/proc/stat");
    EXPECT_EQ(host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count),
              KERN_FAILURE);
    vm_statistics statistics{};
    count = HOST_VM_INFO_COUNT;
    // A file that lacks most of the fields makes the call fail; they are not taken as zero.
    put("/proc/meminfo", "MemFree: 4 kB\n");
    EXPECT_EQ(host_statistics(mach_host_self(), HOST_VM_INFO, reinterpret_cast<host_info_t>(&statistics), &count),
              KERN_FAILURE);
}

TEST_F(MachHostTest, OneProcessorSetWhoseTasksAreTheNumericEntries) {
    // Written out of order, with two names that are not numbers. The task list must skip those two
    // and come back sorted by number: 7, 12, 300, where sorting as text would put 7 last.
    for (const char *entry : {"/proc/7/stat", "/proc/300/stat", "/proc/12/stat", "/proc/self/stat", "/proc/x1/stat"}) {
        put(entry, "");
    }
    processor_set_name_array_t sets = nullptr;
    mach_msg_type_number_t setCount = 0;
    ASSERT_EQ(host_processor_sets(mach_host_self(), &sets, &setCount), KERN_SUCCESS);
    ASSERT_EQ(setCount, 1u);
    processor_set_t set = MACH_PORT_NULL;
    // A valid port name of the wrong kind: the task's own name is not a processor set.
    EXPECT_EQ(host_processor_set_priv(mach_host_self(), mach_task_self(), &set), KERN_INVALID_ARGUMENT);
    ASSERT_EQ(host_processor_set_priv(mach_host_self(), sets[0], &set), KERN_SUCCESS);
    EXPECT_EQ(processor_set_tasks(sets[0], nullptr, &setCount), KERN_INVALID_ARGUMENT);

    task_array_t tasks = nullptr;
    mach_msg_type_number_t taskCount = 0;
    ASSERT_EQ(processor_set_tasks(set, &tasks, &taskCount), KERN_SUCCESS);
    std::vector<int> pids;
    // Starts with the set names, so the inserts below also prove that no task shares a name with
    // them. The loop after it then gives back each collected name once.
    std::set<mach_port_name_t> names{sets[0], set};
    for (mach_msg_type_number_t i = 0; i < taskCount; ++i) {
        int pid = 0;
        EXPECT_EQ(pid_for_task(tasks[i], &pid), KERN_SUCCESS);
        pids.push_back(pid);
        EXPECT_TRUE(names.insert(tasks[i]).second);
    }
    EXPECT_EQ(pids, (std::vector<int>{7, 12, 300}));
    for (const mach_port_name_t name : names) {
        EXPECT_EQ(mach_port_deallocate(mach_task_self(), name), KERN_SUCCESS);
    }
    EXPECT_EQ(pid_for_task(tasks[0], nullptr), KERN_INVALID_ARGUMENT);
    // The array is separate memory from the names in it: giving back the names does not free it,
    // and the caller must pass its full size in bytes.
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(tasks), taskCount * sizeof *tasks), KERN_SUCCESS);
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(sets), sizeof *sets), KERN_SUCCESS);
    // The same address a second time is no longer known. Address 0 with size 0, by contrast, is
    // accepted as nothing to do.
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(sets), sizeof *sets), KERN_INVALID_ADDRESS);
    EXPECT_EQ(vm_deallocate(mach_task_self(), 0, 0), KERN_SUCCESS);

    // The processor set exists without /proc; only listing its tasks needs the directory. The
    // earlier array is already released, so `sets` can be overwritten.
    remove("/proc");
    ASSERT_EQ(host_processor_sets(mach_host_self(), &sets, &setCount), KERN_SUCCESS);
    ASSERT_EQ(host_processor_set_priv(mach_host_self(), sets[0], &set), KERN_SUCCESS);
    EXPECT_EQ(processor_set_tasks(set, &tasks, &taskCount), KERN_FAILURE);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), set), KERN_SUCCESS);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), sets[0]), KERN_SUCCESS);
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(sets), sizeof *sets), KERN_SUCCESS);
}

TEST_F(MachHostTest, OneRecordPerPossibleProcessor) {
    // The possible list fixes the number of records at four, whatever the other two files mention.
    put("/sys/devices/system/cpu/possible", "0-3\n");
    put("/sys/devices/system/cpu/online", "0,3\n");
    // cpu2 is offline and has no line; cpu3 has no line either.
    put("/proc/stat", "cpu  9 9 9 9 9 9 9 0 0 0\ncpu0 1 2 3 4 5 6 7 0 0 0\ncpu1 10 20 30 40 50 60 70 0 0 0\n"
                      "cpu10 5 5 5 5 5 5 5 0 0 0\n");
    natural_t processors = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t words = 0;
    ASSERT_EQ(host_processor_info(mach_host_self(), PROCESSOR_CPU_LOAD_INFO, &processors, &info, &words), KERN_SUCCESS);
    ASSERT_EQ(processors, 4u);
    EXPECT_EQ(words, 4 * PROCESSOR_CPU_LOAD_INFO_COUNT);
    const auto *loads = reinterpret_cast<const processor_cpu_load_info *>(info);
    // In the order user, system, idle, nice, which is not the order of the file. Processor 1 is
    // offline but has a line, so its ticks count. The cpu10 line must not be mistaken for cpu1,
    // and processors without a line get zeros.
    const natural_t expected[4][4] = {{1, 3 + 6 + 7, 4 + 5, 2}, {10, 30 + 60 + 70, 40 + 50, 20}, {}, {}};
    for (natural_t cpu = 0; cpu < 4; ++cpu) {
        for (int state = 0; state < CPU_STATE_MAX; ++state) {
            EXPECT_EQ(loads[cpu].cpu_ticks[state], expected[cpu][state]) << cpu << " " << state;
        }
    }
    // Must come before the next call, which stores a new array in the same pointer.
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(info), words * sizeof(integer_t)), KERN_SUCCESS);

    ASSERT_EQ(host_processor_info(mach_host_self(), PROCESSOR_BASIC_INFO, &processors, &info, &words), KERN_SUCCESS);
    ASSERT_EQ(processors, 4u);
    const auto *states = reinterpret_cast<const processor_basic_info *>(info);
    for (natural_t cpu = 0; cpu < 4; ++cpu) {
        // Running follows the online list alone: processor 3 runs although it has no tick line,
        // and processor 1 does not although it has one.
        EXPECT_EQ(states[cpu].running != 0, cpu == 0 || cpu == 3) << cpu;
        EXPECT_EQ(states[cpu].slot_num, integer_t(cpu));
    }
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(info), words * sizeof(integer_t)), KERN_SUCCESS);
}

TEST_F(MachHostTest, ProcessorInfoFailures) {
    natural_t processors = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t words = 0;
    // The tick line is present, so the failures below come from the possible list: first absent,
    // then empty, not a number, and a range that runs backwards.
    put("/proc/stat", "cpu0 1 2 3 4 5 6 7 0 0 0\n");
    EXPECT_EQ(host_processor_info(mach_host_self(), PROCESSOR_CPU_LOAD_INFO, &processors, &info, &words), KERN_FAILURE);
    for (const char *list : {"", "x\n", "3-1\n"}) {
        put("/sys/devices/system/cpu/possible", list);
        EXPECT_EQ(host_processor_info(mach_host_self(), PROCESSOR_CPU_LOAD_INFO, &processors, &info, &words),
                  KERN_FAILURE)
            << list;
    }
    // With a valid possible list, what the basic information still lacks is the online list.
    put("/sys/devices/system/cpu/possible", "0-1\n");
    EXPECT_EQ(host_processor_info(mach_host_self(), PROCESSOR_BASIC_INFO, &processors, &info, &words), KERN_FAILURE);
    EXPECT_EQ(host_processor_info(mach_host_self(), 3, &processors, &info, &words), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(host_processor_info(mach_host_self(), PROCESSOR_BASIC_INFO, &processors, nullptr, &words),
              KERN_INVALID_ARGUMENT);
}

} // namespace
