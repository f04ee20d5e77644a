/*
 * Checks what libtop reports about processes: memory split, command names, states, order, removal
 * and user names. Most tests follow one path: describe processes as FixtureProcess values, write
 * them as /proc files, call init(), take a sample, then compare the records and the system totals
 * with figures worked out by hand. The processes must be written before the sample that is to see
 * them, and a record is fetched again after a later sample. The last test stands apart and
 * provokes failed assertions in child processes.
 */
#include "tests/libtop/support/LibtopFixture.h"

#include <gtest/gtest.h>

namespace {

using libtop_testing::FixtureProcess;

class LibtopProcessTest : public libtop_testing::LibtopFixture {
  protected:
    // Sets only the id and the smaps text; the other fields keep their defaults, so these
    // processes have one sleeping thread and an empty command line.
    FixtureProcess processWithRegions(pid_t pid, const std::string &smaps) const {
        FixtureProcess process;
        process.pid = pid;
        process.smaps = smaps;
        return process;
    }
};

TEST_F(LibtopProcessTest, MemoryObjectsAreSharedOut) {
    const uint64_t page = pageBytes();
    // Private memory, a shared file mapped twice, a copy-on-write file also
    // mapped by process 51, and an empty region.
    putProcess(processWithRegions(50, mapping(0x1000, 0x3000, "rw-p", "00:00", 0, 2, 0, 2) +
                                          mapping(0x10000, 0x12000, "rw-s", "00:05", 77, 2, 2, 0) +
                                          mapping(0x20000, 0x22000, "rw-s", "00:05", 77, 2, 2, 0) +
                                          mapping(0x30000, 0x32000, "r--p", "08:01", 88, 2, 1, 1) +
                                          mapping(0x40000, 0x42000, "rw-p", "00:00", 0, 0, 0, 0)));
    putProcess(processWithRegions(51, mapping(0x30000, 0x32000, "r--p", "08:01", 88, 2, 2, 0)));
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    const libtop_psamp_t &first = process(50)->psamp;
    // The empty region counts as well, so five mappings give five regions although only four have
    // resident pages.
    EXPECT_EQ(first.region_count, 5u);
    // The file mapped twice by this process alone counts once, as its private memory.
    EXPECT_EQ(first.private_resident_bytes, 5 * page);
    // With 4096-byte pages the sum is 0x2000 for the private mapping, 0x2000 for the file counted
    // once and 0x2000 for the empty region, plus the single private page of the copy-on-write
    // file.
    EXPECT_EQ(first.private_virtual_bytes, 0x6000 + page);
    EXPECT_EQ(first.shared_resident_bytes, page);
    const libtop_psamp_t &second = process(51)->psamp;
    EXPECT_EQ(second.region_count, 1u);
    EXPECT_EQ(second.private_resident_bytes, 0u);
    EXPECT_EQ(second.shared_resident_bytes, page);
    const libtop_tsamp_t *t = libtop_tsamp();
    // Regions and private memory add up over the processes, 5 + 1 and 5 + 0 pages. The shared page
    // does not: both records show it, yet the total holds it once.
    EXPECT_EQ(t->region_count, 6u);
    EXPECT_EQ(t->private_resident, 5 * page);
    EXPECT_EQ(t->shared_resident, page);

    // Without the reg flag a known process is not walked again...
    ASSERT_EQ(libtop_sample(0, 0), 0);
    EXPECT_EQ(process(50)->psamp.region_count, 0u);
    // The skipped walk leaves the current region count at zero, but the figure from the sample
    // before is still carried over as the previous one.
    EXPECT_EQ(process(50)->psamp.prev_private_resident_bytes, 5 * page);
    // ...unless its region mode says so; mode 1 keeps even the reg flag off it.
    const struct {
        uint32_t mode;
        // First argument of libtop_sample. Mode 2 walks the regions without it, mode 1 refuses the
        // walk despite it, and mode 0 follows it.
        int reg;
        uint32_t regions;
    } modes[] = {{2, 0, 5}, {1, 1, 0}, {0, 1, 5}};
    for (const auto &c : modes) {
        ASSERT_EQ(libtop_preg(50, c.mode), 0);
        ASSERT_EQ(libtop_sample(c.reg, 0), 0);
        EXPECT_EQ(process(50)->psamp.region_count, c.regions) << c.mode << " " << c.reg;
    }
    // An id that libtop has no record of is answered with 1, not with an assertion.
    EXPECT_EQ(libtop_preg(9999, 2), 1);
}

TEST_F(LibtopProcessTest, TheLauncherIsNamedAfterItsProgram) {
    const struct {
        const char *name;
        // Raw bytes of the cmdline file, where a NUL ends each argument. The cases give an
        // explicit length because a plain literal would stop at its first NUL:
        // "/opt/tessik/Editor" is 18 bytes, its NUL, "-x" and the last NUL make 22.
        std::string commandLine;
        // For the launcher this is the last path component of the first argument. An empty command
        // line, or one without a NUL, falls back to the launcher's own name in parentheses. Other
        // processes keep their name, even one that itself contains parentheses.
        const char *command;
    } cases[] = {
        {LIBTOP_LAUNCHER_NAME, std::string("/opt/tessik/Editor\0-x\0", 22), "Editor"},
        {LIBTOP_LAUNCHER_NAME, std::string("Transcoder\0", 11), "Transcoder"},
        {LIBTOP_LAUNCHER_NAME, "", "(" LIBTOP_LAUNCHER_NAME ")"},
        {LIBTOP_LAUNCHER_NAME, "unterminated", "(" LIBTOP_LAUNCHER_NAME ")"},
        // Only the whole name is the launcher's, not a part of it.
        {"tessik", std::string("/bin/Other\0", 11), "tessik"},
        {"tessiklaunchX", std::string("/bin/Other\0", 11), "tessiklaunchX"},
        {"a (b) c", "", "a (b) c"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FixtureProcess process;
        process.pid = pid_t(100 + i);
        process.name = cases[i].name;
        process.commandLine = cases[i].commandLine;
        putProcess(process);
    }
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const libtop_pinfo_t *pinfo = process(pid_t(100 + i));
        ASSERT_NE(pinfo, nullptr);
        EXPECT_STREQ(pinfo->psamp.command, cases[i].command) << i;
    }
}

// The threads decide the state, not the letter in the process's own stat line: a sleeping process
// with one running thread counts as running, and one sleeping thread outweighs an idle one.
TEST_F(LibtopProcessTest, StatesAndTheirCounts) {
    const struct {
        char processState;
        std::vector<char> threads;
        // Expected in the process's own record; it differs from the counted state for the zombie
        // alone.
        uint32_t state;
        // Slot of state_counts that the process must add one to.
        uint32_t counted;
    } cases[] = {
        {'S', {'S', 'R'}, LIBTOP_STATE_RUN, LIBTOP_STATE_RUN},
        {'S', {'S', 'D'}, LIBTOP_STATE_STUCK, LIBTOP_STATE_STUCK},
        {'S', {'S', 'I'}, LIBTOP_STATE_SLEEP, LIBTOP_STATE_SLEEP},
        {'I', {'I'}, LIBTOP_STATE_IDLE, LIBTOP_STATE_IDLE},
        {'T', {'T', 't'}, LIBTOP_STATE_STOP, LIBTOP_STATE_STOP},
        // A zombie has no threads to ask: its record keeps the unknown state.
        {'Z', {'Z'}, LIBTOP_STATE_UNKNOWN, LIBTOP_STATE_ZOMBIE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FixtureProcess process;
        // Steps of ten keep the thread ids, which run upwards from the process id, clear of the
        // next process's id.
        process.pid = pid_t(200 + 10 * i);
        process.state = cases[i].processState;
        process.threadStates = cases[i].threads;
        putProcess(process);
    }
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    uint32_t counts[LIBTOP_STATE_MAX + 1] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(process(pid_t(200 + 10 * i))->psamp.state, cases[i].state) << i;
        counts[cases[i].counted]++;
    }
    // Comparing the whole arrays also catches a process counted under a state that no case names.
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + LIBTOP_STATE_MAX + 1),
              std::vector<uint32_t>(libtop_tsamp()->state_counts, libtop_tsamp()->state_counts + LIBTOP_STATE_MAX + 1));
    // Indexed by the numeric state value, so the order must follow the LIBTOP_STATE constants.
    // There are eight names; a larger LIBTOP_STATE_MAX needs more entries, or the loop reads past
    // the end.
    const char *names[] = {"zombie", "running", "stuck", "sleeping", "idle", "stopped", "halted", "unknown"};
    for (uint32_t state = 0; state <= LIBTOP_STATE_MAX; ++state) {
        EXPECT_STREQ(libtop_state_str(state), names[state]);
    }
}

// Calls every pair equal, so a sort with it shows what happens to ties.
int same(void *, const libtop_pinfo_t *, const libtop_pinfo_t *) { return 0; }
// Puts its first argument in front whatever the two records are. That is no consistent order, so
// the result depends on which record the sort passes first; the test below pins it to an exact
// reversal.
int before(void *, const libtop_pinfo_t *, const libtop_pinfo_t *) { return -1; }
// Most threads first. The user data must point to an int, which counts the calls and so proves
// that libtop_psort hands the pointer through. Ties answer 1, so their order is left open.
int byThreads(void *data, const libtop_pinfo_t *a, const libtop_pinfo_t *b) {
    ++*static_cast<int *>(data);
    return a->psamp.thread_count > b->psamp.thread_count ? -1 : 1;
}

std::vector<pid_t> pidsOf(const std::vector<const libtop_pinfo_t *> &records) {
    std::vector<pid_t> pids;
    for (const libtop_pinfo_t *record : records) {
        pids.push_back(record->psamp.pid);
    }
    return pids;
}

TEST_F(LibtopProcessTest, SortingAndLazyRemoval) {
    for (pid_t pid = 300; pid < 340; ++pid) {
        FixtureProcess process;
        process.pid = pid;
        // Gives 1 to 7 threads: 300 % 7 is 6, so process 300 has seven, and process 301 has one.
        process.threadStates.assign(size_t(pid % 7 + 1), 'S');
        putProcess(process);
    }
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(libtop_sample(0, 0), 0);
    std::vector<pid_t> ascending;
    for (pid_t pid = 300; pid < 340; ++pid) {
        ascending.push_back(pid);
    }
    EXPECT_EQ(pidsOf(processes()), ascending);
    EXPECT_EQ(pidsOf(processes()), ascending) << "the iteration starts again";

    libtop_psort(same, nullptr);
    // Ties keep the order they had, here ascending by id.
    EXPECT_EQ(pidsOf(processes()), ascending);
    EXPECT_EQ(libtop_tsamp()->proc_count, 40u);
    libtop_psort(before, nullptr);
    EXPECT_EQ(pidsOf(processes()), std::vector<pid_t>(ascending.rbegin(), ascending.rend()));
    int calls = 0;
    libtop_psort(byThreads, &calls);
    EXPECT_GT(calls, 0);
    // Starts at the largest value so that the first record passes. Only a non-rising thread count
    // is checked, because many processes share the same count.
    uint32_t previous = UINT32_MAX;
    for (const libtop_pinfo_t *record : processes()) {
        EXPECT_LE(record->psamp.thread_count, previous);
        previous = record->psamp.thread_count;
    }

    // Ended processes stay in the tree until an iteration or a sort passes them.
    for (pid_t pid = 300; pid < 340; pid += 2) {
        remove("/proc/" + std::to_string(pid));
    }
    ASSERT_EQ(libtop_sample(0, 0), 0);
    // Process 300 has left /proc and a sample has been taken, yet its record is still found.
    EXPECT_EQ(libtop_preg(300, 0), 0);
    std::vector<pid_t> odd;
    for (pid_t pid = 301; pid < 340; pid += 2) {
        odd.push_back(pid);
    }
    // Runs the iteration that drops the ended records. The ids ascend again although the last sort
    // was by thread count, so that order has not lasted until here.
    EXPECT_EQ(pidsOf(processes()), odd);
    EXPECT_EQ(libtop_preg(300, 0), 1);
    remove("/proc/301");
    ASSERT_EQ(libtop_sample(0, 0), 0);
    libtop_psort(same, nullptr);
    // Twenty odd ids were left and 301 has ended too. No iteration runs after this sample, so it
    // is the sort that takes the record out.
    EXPECT_EQ(libtop_tsamp()->proc_count, 19u);
    EXPECT_EQ(libtop_preg(301, 0), 1);
}

TEST_F(LibtopProcessTest, UserNames) {
    ASSERT_EQ(init(), 0);
    const char *root = libtop_username(0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root, "root");
    // Compares addresses, not text: a second request must return the very same string.
    EXPECT_EQ(libtop_username(0), root);
    EXPECT_EQ(libtop_username(4123456789u), nullptr);
    // Asked twice so that a lookup which found nothing is also checked when it is repeated.
    EXPECT_EQ(libtop_username(4123456789u), nullptr);
}

// Outside the fixture: a death test's child never tears a fixture down.
TEST(LibtopDeathTest, Preconditions) {
    // This style starts the test program again for each death check, so the child runs this test
    // from the top, including libtop_init, up to its own statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(libtop_init(nullptr, nullptr), 0);
    EXPECT_DEATH(libtop_state_str(LIBTOP_STATE_MAX + 1),
                 "^libtopProcesses.cpp:[0-9]+: failed assertion `a_state <= LIBTOP_STATE_MAX'\n");
    // Iterating and sorting need a sample. After libtop_init alone the sequence number is still 0,
    // which is what the assertion catches.
    EXPECT_DEATH(libtop_piterate(), "failed assertion `tsamp.seq != 0'");
    EXPECT_DEATH(libtop_psort(same, nullptr), "failed assertion `tsamp.seq != 0'");
    // The assertions ended only the children; the parent is still initialised here.
    libtop_fini();
}

} // namespace
