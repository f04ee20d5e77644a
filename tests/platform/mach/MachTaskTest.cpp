/*
 * Checks the Mach task, thread, port and region calls against process files with known contents.
 * The fixture's tests write those files with put, fetch a task name through the host's processor
 * sets with listedTask, and compare the answers with figures worked out by hand from the same
 * files. Names gathered on the way collect in one list, which releaseAll gives back. The files
 * have to be in place before the task is listed, since the listing is what finds the process. The
 * last test asks about the running process instead, with a live mapping and real descriptors.
 */
#include "platform/mach/MachTask.h"
#include "platform/mach/MachHost.h"
#include "platform/mach/MachVM.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Follows the field order of Linux's /proc stat line. The fixed 11 and 4 are the minor and major
// fault counts, which the events test relies on. User and system time are in clock ticks, the
// virtual size is in bytes, but the resident size is in pages.
std::string statLine(pid_t id, char state, uint64_t user, uint64_t system, uint64_t virtualBytes = 0,
                     uint64_t residentPages = 0, int threads = 2) {
    return std::to_string(id) + " (p) " + state + " 1 1 0 0 0 0 11 0 4 0 " + std::to_string(user) + " " +
           std::to_string(system) + " 0 0 20 0 " + std::to_string(threads) + " 0 10 " + std::to_string(virtualBytes) +
           " " + std::to_string(residentPages) + "\n";
}

class MachTaskTest : public tessik::testing::SystemRootTest {
  protected:
    void TearDown() override {
        // The names go back before the base class undoes its own setup.
        releaseAll();
        SystemRootTest::TearDown();
    }

    void releaseAll() {
        for (const mach_port_name_t name : m_names) {
            EXPECT_EQ(mach_port_deallocate(mach_task_self(), name), KERN_SUCCESS);
        }
        // Emptying the list lets a test call this midway: the call from TearDown then finds just
        // the names taken since, and no name is released twice.
        m_names.clear();
    }

    void putThread(pid_t pid, pid_t thread, char state, uint64_t user = 0, uint64_t system = 0) const {
        put("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat",
            statLine(thread, state, user, system));
    }

    // A task name for pid, as a task list gives it.
    task_t listedTask(pid_t pid) {
        processor_set_name_array_t sets = nullptr;
        mach_msg_type_number_t count = 0;
        processor_set_t set = MACH_PORT_NULL;
        task_array_t tasks = nullptr;
        EXPECT_EQ(host_processor_sets(mach_host_self(), &sets, &count), KERN_SUCCESS);
        // A processor set's name is not enough to list its tasks; this call trades it for the
        // control port that processor_set_tasks needs.
        EXPECT_EQ(host_processor_set_priv(mach_host_self(), sets[0], &set), KERN_SUCCESS);
        // From here count holds the number of tasks and no longer the number of sets, which is why
        // sets is freed below with the size of one element.
        EXPECT_EQ(processor_set_tasks(set, &tasks, &count), KERN_SUCCESS);
        // The names of the other listed tasks are kept too, because the caller owns every name in
        // the array and not just the one returned.
        m_names.insert(m_names.end(), {sets[0], set});
        m_names.insert(m_names.end(), tasks, tasks + count);
        task_t found = MACH_PORT_NULL;
        for (mach_msg_type_number_t i = 0; i < count; ++i) {
            int listed = 0;
            pid_for_task(tasks[i], &listed);
            // Stays MACH_PORT_NULL when no listed task has this pid; the search goes on after a
            // match.
            found = listed == pid ? tasks[i] : found;
        }
        // Frees the array's memory alone. The names it held live on in m_names until releaseAll.
        vm_deallocate(mach_task_self(), vm_address_t(sets), sizeof *sets);
        vm_deallocate(mach_task_self(), vm_address_t(tasks), count * sizeof *tasks);
        return found;
    }

    // Hands the status back through result instead of expecting success, so that tests can also
    // use it where task_threads must fail. The vector is then empty, as count keeps its initial 0.
    std::vector<thread_basic_info> threadsOf(task_t task, kern_return_t &result) {
        thread_act_array_t threads = nullptr;
        mach_msg_type_number_t count = 0;
        std::vector<thread_basic_info> infos;
        result = task_threads(task, &threads, &count);
        for (mach_msg_type_number_t i = 0; i < count; ++i) {
            thread_basic_info info{};
            // The size is read and written by thread_info, so it starts afresh for each thread.
            mach_msg_type_number_t size = THREAD_BASIC_INFO_COUNT;
            EXPECT_EQ(thread_info(threads[i], THREAD_BASIC_INFO, reinterpret_cast<thread_info_t>(&info), &size),
                      KERN_SUCCESS);
            infos.push_back(info);
            // Thread names are released here at once and never enter m_names, as nothing but the
            // copied infos leaves this method.
            EXPECT_EQ(mach_port_deallocate(mach_task_self(), threads[i]), KERN_SUCCESS);
        }
        vm_deallocate(mach_task_self(), vm_address_t(threads), count * sizeof *threads);
        return infos;
    }

    std::vector<mach_port_name_t> m_names;
};

time_value_t timeOf(uint64_t ticks) {
    // The tick rate is asked of the system, so the expectations hold on a machine with another
    // rate. At 100 ticks a second, 257 ticks become 2 seconds and 57 * 1000000 / 100 = 570000
    // microseconds. Multiplying before dividing keeps the fraction, which integer division would
    // otherwise drop.
    const uint64_t perSecond = uint64_t(sysconf(_SC_CLK_TCK));
    return time_value_t{integer_t(ticks / perSecond), integer_t(ticks % perSecond * 1000000 / perSecond)};
}

void expectTime(const time_value_t &actual, uint64_t ticks) {
    EXPECT_EQ(actual.seconds, timeOf(ticks).seconds);
    EXPECT_EQ(actual.microseconds, timeOf(ticks).microseconds);
}

TEST_F(MachTaskTest, BasicInfoLeavesTheLiveThreadsTimesToTheThreads) {
    // 6 GiB does not fit in 32 bits, so a size cut short on the way would show.
    const uint64_t big = uint64_t(6) << 30;
    // The process has 257 user and 120 system ticks; its two threads together have 150 and 170.
    put("/proc/60/stat", statLine(60, 'S', 257, 120, big, 3));
    putThread(60, 60, 'S', 100, 20);
    putThread(60, 61, 'R', 50, 150);
    const task_t task = listedTask(60);
    task_basic_info basic{};
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    ASSERT_EQ(task_info(task, TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&basic), &count), KERN_SUCCESS);
    EXPECT_EQ(basic.virtual_size, big);
    // The stat line gives 3 resident pages, while the task info counts bytes.
    EXPECT_EQ(basic.resident_size, 3 * vm_size_t(sysconf(_SC_PAGESIZE)));
    // 257 ticks of the process less 100 and 50 of its threads leave 107, which is 1 second and
    // 70000 microseconds at 100 ticks a second.
    expectTime(basic.user_time, 107);
    // The threads' system time exceeds the process's: nothing is left.
    expectTime(basic.system_time, 0);

    kern_return_t result = KERN_FAILURE;
    const std::vector<thread_basic_info> threads = threadsOf(task, result);
    ASSERT_EQ(result, KERN_SUCCESS);
    ASSERT_EQ(threads.size(), 2u);
    // The threads are expected in the order of their ids, 60 before 61.
    expectTime(threads[0].user_time, 100);
    expectTime(threads[1].system_time, 150);
}

TEST_F(MachTaskTest, ThreadStates) {
    const struct {
        char letter;
        integer_t runState;
        integer_t sleepTime;
    } cases[] = {{'R', TH_STATE_RUNNING, 0},         {'S', TH_STATE_WAITING, 0}, {'I', TH_STATE_WAITING, 1},
                 {'D', TH_STATE_UNINTERRUPTIBLE, 0}, {'T', TH_STATE_STOPPED, 0}, {'t', TH_STATE_STOPPED, 0},
                 {'Z', TH_STATE_HALTED, 0},          {'X', TH_STATE_HALTED, 0}};
    // The process sleeps throughout, so a run state taken from it instead of from the thread would
    // fail most cases.
    put("/proc/70/stat", statLine(70, 'S', 0, 0));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Ids run from 100 to 107, which sort alike as numbers and as text. The checks below rely
        // on that order to match threads[i] with cases[i].
        putThread(70, pid_t(100 + i), cases[i].letter);
    }
    kern_return_t result = KERN_FAILURE;
    const std::vector<thread_basic_info> threads = threadsOf(listedTask(70), result);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(threads.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(threads[i].run_state, cases[i].runState) << cases[i].letter;
        EXPECT_EQ(threads[i].sleep_time, cases[i].sleepTime) << cases[i].letter;
    }
}

TEST_F(MachTaskTest, EventsPortNamesAndEndedProcesses) {
    put("/proc/80/stat", statLine(80, 'S', 0, 0));
    // Reads and writes add up to the Unix system calls: 30 + 12 = 42. The rchar line has to be
    // passed over.
    put("/proc/80/io", "rchar: 1\nsyscr: 30\nsyscw: 12\n");
    // Voluntary and involuntary switches are summed as well: 7 + 2 = 9.
    put("/proc/80/status", "Name:\tp\nvoluntary_ctxt_switches:\t7\nnonvoluntary_ctxt_switches:\t2\n");
    for (const char *descriptor : {"0", "1", "2", "17"}) {
        put(std::string("/proc/80/fd/") + descriptor, "");
    }
    put("/proc/81/stat", statLine(81, 'Z', 0, 0));
    // The zombie does have a thread file, so the failure expected below cannot come from a missing
    // one.
    putThread(81, 81, 'Z');
    const task_t task = listedTask(80);
    const task_t zombie = listedTask(81);

    task_events_info events{};
    mach_msg_type_number_t count = TASK_EVENTS_INFO_COUNT;
    ASSERT_EQ(task_info(task, TASK_EVENTS_INFO, reinterpret_cast<task_info_t>(&events), &count), KERN_SUCCESS);
    // Minor and major faults from statLine together, 11 + 4; the page-ins are the 4 major ones.
    EXPECT_EQ(events.faults, 15);
    EXPECT_EQ(events.pageins, 4);
    EXPECT_EQ(events.syscalls_unix, 42);
    EXPECT_EQ(events.csw, 9);
    EXPECT_EQ(events.cow_faults + events.messages_sent + events.messages_received + events.syscalls_mach, 0);

    mach_port_name_array_t names = nullptr;
    mach_port_type_array_t types = nullptr;
    mach_msg_type_number_t namesCount = 0;
    mach_msg_type_number_t typesCount = 0;
    ASSERT_EQ(mach_port_names(task, &names, &namesCount, &types, &typesCount), KERN_SUCCESS);
    // There are four descriptors, 0, 1, 2 and 17, and the names simply count them from 1.
    // Descriptor 17 therefore becomes name 4 and not 18.
    EXPECT_EQ(std::vector<mach_port_name_t>(names, names + namesCount), (std::vector<mach_port_name_t>{1, 2, 3, 4}));
    EXPECT_EQ(typesCount, 4u);
    // The call hands over two separate arrays, and the caller has to free both.
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(names), namesCount * sizeof *names), KERN_SUCCESS);
    EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(types), typesCount * sizeof *types), KERN_SUCCESS);

    // Starts as success so that the failure checked below must have come from the call.
    kern_return_t result = KERN_SUCCESS;
    EXPECT_TRUE(threadsOf(zombie, result).empty());
    EXPECT_EQ(result, KERN_FAILURE);

    // A listed task answers from what it read, even after its process ended.
    remove("/proc/80");
    EXPECT_EQ(task_info(task, TASK_EVENTS_INFO, reinterpret_cast<task_info_t>(&events), &count), KERN_SUCCESS);
    // Gives up the task that has already read its files, before process 80 is written and listed
    // anew.
    releaseAll();
    // One that ended before its files were read fails.
    put("/proc/80/stat", statLine(80, 'S', 0, 0));
    // Nothing is asked of this task between the listing and the removal, unlike the first one,
    // whose events were read while the process still existed.
    const task_t ended = listedTask(80);
    remove("/proc/80");
    EXPECT_EQ(task_info(ended, TASK_EVENTS_INFO, reinterpret_cast<task_info_t>(&events), &count), KERN_FAILURE);
    EXPECT_EQ(mach_port_names(ended, &names, &namesCount, &types, &typesCount), KERN_FAILURE);
    threadsOf(ended, result);
    EXPECT_EQ(result, KERN_FAILURE);
    // A null name is a wrong argument and so is told apart from a task whose process is gone.
    EXPECT_EQ(task_info(MACH_PORT_NULL, TASK_EVENTS_INFO, reinterpret_cast<task_info_t>(&events), &count),
              KERN_INVALID_ARGUMENT);
}

// One block as in Linux's smaps file. The fixed size of 8 kB agrees with the 0x2000 bytes that
// each tested range spans. The path is the same for anonymous mappings too, so device 00:00 with
// inode 0 is what sets those apart.
std::string mapping(const char *range, const char *permissions, const char *device, const char *inode, int rss,
                    int sharedClean, int privateDirty) {
    return std::string(range) + " " + permissions + " 00001000 " + device + " " + inode + "   /some/file\n" +
           "Size:                  8 kB\nRss:            " + std::to_string(rss) +
           " kB\nShared_Clean:  " + std::to_string(sharedClean) + " kB\nShared_Dirty:   0 kB\n" +
           "Private_Clean:   0 kB\nPrivate_Dirty:   " + std::to_string(privateDirty) + " kB\nVmFlags: rd mr\n";
}

TEST_F(MachTaskTest, RegionsFromTheMappings) {
    // Kilobytes in one page, so the table below can speak in pages: with 4 KiB pages, 2 * kb is 8
    // kB or two pages.
    const int kb = int(sysconf(_SC_PAGESIZE) / 1024);
    // The first two mappings share device and inode, the last two are anonymous, and a hole lies
    // between 0x5000 and 0x8000.
    put("/proc/90/smaps", mapping("1000-3000", "r-xp", "08:01", "77", 2 * kb, 0, 2 * kb) +
                              mapping("3000-5000", "rw-s", "08:01", "77", 2 * kb, 2 * kb, 0) +
                              mapping("8000-a000", "rw-p", "00:00", "0", 2 * kb, kb, kb) +
                              mapping("a000-c000", "rw-p", "00:00", "0", 0, 0, 0));
    const task_t task = listedTask(90);
    // Resident private pages alone give SM_PRIVATE, a mapping marked s gives SM_SHARED, a private
    // one with shared pages gives SM_COW, and one with nothing resident gives SM_EMPTY. The
    // reference count is 2 where pages are shared and 1 elsewhere.
    const struct {
        vm_address_t start;
        unsigned char mode;
        natural_t references;
        natural_t privatePages;
        natural_t sharedPages;
    } expected[] = {{0x1000, SM_PRIVATE, 1, 2, 0},
                    {0x3000, SM_SHARED, 2, 0, 2},
                    {0x8000, SM_COW, 2, 1, 1},
                    {0xa000, SM_EMPTY, 1, 0, 0}};
    vm_address_t address = 0;
    std::vector<uintptr_t> objects;
    for (const auto &region : expected) {
        vm_region_top_info top{};
        vm_size_t size = 0;
        mach_msg_type_number_t count = VM_REGION_TOP_INFO_COUNT;
        // Starts at a value other than MACH_PORT_NULL, so the check below proves that the call
        // wrote it.
        mach_port_t object = 1;
        ASSERT_EQ(vm_region(task, &address, &size, VM_REGION_TOP_INFO, reinterpret_cast<vm_region_info_t>(&top), &count,
                            &object),
                  KERN_SUCCESS);
        EXPECT_EQ(address, region.start);
        EXPECT_EQ(size, 0x2000u);
        EXPECT_EQ(object, MACH_PORT_NULL);
        EXPECT_EQ(top.share_mode, region.mode) << std::hex << address;
        EXPECT_EQ(top.ref_count, region.references);
        EXPECT_EQ(top.private_pages_resident, region.privatePages);
        EXPECT_EQ(top.shared_pages_resident, region.sharedPages);
        objects.push_back(top.obj_id);
        // Moves to the end of this region, from where the next call searches upwards. After 0x3000
        // it asks at 0x5000, inside the hole, and must get 0x8000.
        address += size;
    }
    // Mappings of one file share an object id even with different permissions; an anonymous
    // mapping uses its own start address.
    EXPECT_EQ(objects[0], objects[1]);
    EXPECT_EQ(objects[2], 0x8000u);
    EXPECT_EQ(objects[3], 0xa000u);
    vm_region_top_info top{};
    vm_size_t size = 0;
    mach_msg_type_number_t count = VM_REGION_TOP_INFO_COUNT;
    // The address is now 0xc000, the end of the last mapping, so no region is left to find.
    EXPECT_EQ(
        vm_region(task, &address, &size, VM_REGION_TOP_INFO, reinterpret_cast<vm_region_info_t>(&top), &count, nullptr),
        KERN_INVALID_ADDRESS);

    // An address inside a region is moved back to the region's start, here 0x3000.
    address = 0x4000;
    vm_region_basic_info_64 basic{};
    count = VM_REGION_BASIC_INFO_COUNT_64;
    ASSERT_EQ(vm_region_64(task, &address, &size, VM_REGION_BASIC_INFO_64, reinterpret_cast<vm_region_info_t>(&basic),
                           &count, nullptr),
              KERN_SUCCESS);
    EXPECT_EQ(address, 0x3000u);
    EXPECT_EQ(basic.protection, VM_PROT_READ | VM_PROT_WRITE);
    EXPECT_EQ(basic.shared, 1);
    EXPECT_EQ(basic.reserved, 0);

    address = 0;
    // Any depth other than 0 will do, as the call must set it to 0: these regions have no submaps.
    natural_t depth = 5;
    vm_region_submap_info_64 submap{};
    count = VM_REGION_SUBMAP_INFO_COUNT_64;
    ASSERT_EQ(vm_region_recurse_64(task, &address, &size, &depth, reinterpret_cast<vm_region_recurse_info_t>(&submap),
                                   &count),
              KERN_SUCCESS);
    EXPECT_EQ(depth, 0u);
    EXPECT_EQ(submap.max_protection, VM_PROT_READ | VM_PROT_EXECUTE);
    EXPECT_EQ(submap.pages_resident, 2u);
}

TEST(MachTask, ThisProcess) {
    int pid = 0;
    ASSERT_EQ(pid_for_task(mach_task_self(), &pid), KERN_SUCCESS);
    EXPECT_EQ(pid, getpid());
    // A shared mapping of its own shows up among the regions.
    void *mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // Touching the page makes it resident; a mapping without resident pages is what the table
    // above expects as SM_EMPTY.
    static_cast<char *>(mapped)[0] = 1;
    vm_address_t address = vm_address_t(mapped);
    vm_size_t size = 0;
    vm_region_top_info top{};
    mach_msg_type_number_t count = VM_REGION_TOP_INFO_COUNT;
    ASSERT_EQ(vm_region(mach_task_self(), &address, &size, VM_REGION_TOP_INFO, reinterpret_cast<vm_region_info_t>(&top),
                        &count, nullptr),
              KERN_SUCCESS);
    EXPECT_EQ(address, vm_address_t(mapped));
    EXPECT_EQ(top.share_mode, SM_SHARED);
    munmap(mapped, 4096);
    task_basic_info basic{};
    count = TASK_BASIC_INFO_COUNT;
    ASSERT_EQ(task_info(mach_task_self(), TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&basic), &count),
              KERN_SUCCESS);
    EXPECT_GT(basic.resident_size, 0u);

    // One name per open descriptor; listing the folder holds one more.
    size_t listed = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        listed += entry.path().empty() ? 0 : 1;
    }
    mach_port_name_array_t names = nullptr;
    mach_port_type_array_t types = nullptr;
    mach_msg_type_number_t namesCount = 0;
    mach_msg_type_number_t typesCount = 0;
    ASSERT_EQ(mach_port_names(mach_task_self(), &names, &namesCount, &types, &typesCount), KERN_SUCCESS);
    // With three descriptors open, the iterator's own makes the folder show four, while the call
    // must report three.
    EXPECT_EQ(namesCount + 1, listed);
    vm_deallocate(mach_task_self(), vm_address_t(names), namesCount * sizeof *names);
    vm_deallocate(mach_task_self(), vm_address_t(types), typesCount * sizeof *types);
}

} // namespace
