/*
 * Tests how preventers share one reporting thread: it starts with the first preventer, serves
 * nested ones and ends after the last. The tests watch the process-wide report counter and the
 * internal state (nesting count, thread id, sleeps begun), and set the report period to decide
 * whether the thread wakes soon or stays asleep. Since that state outlives a test, the fixture
 * waits for the thread to end on both sides of each one. Failure to create the thread is tested in
 * a child process, where the process limit can be lowered.
 */
#include "tessik/process/CIdleSleepPreventor.h"

#include "platform/toolbox/internal/PowerReports.h"
#include "tessik/base/CException.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/process/internal/IdleSleepReporting.h"

#include "tests/peers/TestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tessik::CException;
using tessik::CIdleSleepPreventor;
using tessik::internal::idleSleepState;
using tessik::internal::setIdleSleepReportPeriod;

constexpr auto kShortPeriod = 20ms;
// Longer than any test: a reporter with this period never wakes by itself.
constexpr auto kLongPeriod = std::chrono::hours(1);

UInt64 reports() { return platform::toolbox::systemActivityReportCount(); }

bool reportsReach(UInt64 count) {
    return peers::waitUntil([&] { return reports() >= count; });
}

bool threadEnds() {
    return peers::waitUntil([] { return idleSleepState().threadExists == 0; });
}

// Each test starts and ends with no preventer and no reporting thread.
class CIdleSleepPreventorConcurrency : public ::testing::Test {
  protected:
    CIdleSleepPreventorConcurrency() {
        // The period is shortened before the wait because an earlier test may have left a thread
        // asleep for an hour. The fixture relies on the change reaching a thread that already
        // sleeps.
        setIdleSleepReportPeriod(kShortPeriod);
        EXPECT_TRUE(threadEnds());
    }
    ~CIdleSleepPreventorConcurrency() override {
        setIdleSleepReportPeriod(kShortPeriod);
        EXPECT_TRUE(threadEnds());
        EXPECT_EQ(idleSleepState().nestedLevel, 0);
    }
};

TEST_F(CIdleSleepPreventorConcurrency, NestedPreventersShareOneThreadThatEndsAfterTheLast) {
    // The counter is never reset, so the tests compare against a value taken at their start.
    const UInt64 before = reports();
    auto outer = std::make_unique<CIdleSleepPreventor>();
    ASSERT_TRUE(reportsReach(before + 1));
    const pthread_t reporter = idleSleepState().thread;
    {
        CIdleSleepPreventor inner;
        EXPECT_EQ(idleSleepState().nestedLevel, 2);
        EXPECT_TRUE(pthread_equal(idleSleepState().thread, reporter));
    }
    // The inner one's end leaves the thread reporting.
    const UInt64 afterInner = reports();
    // Two more reports are asked for, because one could have been under way as the inner preventer
    // ended.
    EXPECT_TRUE(reportsReach(afterInner + 2));
    EXPECT_EQ(idleSleepState().nestedLevel, 1);
    EXPECT_EQ(idleSleepState().threadExists, 1);
    EXPECT_TRUE(pthread_equal(idleSleepState().thread, reporter));
    outer.reset();
    ASSERT_TRUE(threadEnds());
    const UInt64 last = reports();
    // Five periods, 100 ms, would be enough for several reports if a thread were still running.
    std::this_thread::sleep_for(5 * kShortPeriod);
    EXPECT_EQ(reports(), last);
}

TEST_F(CIdleSleepPreventorConcurrency, APreventerMadeWhileTheThreadSleepsWithACountOfZeroKeepsIt) {
    setIdleSleepReportPeriod(kLongPeriod);
    const UInt64 before = reports();
    // Taken before the preventer exists, so the sleep awaited below is one of its thread.
    const unsigned long sleeps = idleSleepState().sleepsBegun;
    std::optional<CIdleSleepPreventor> first(std::in_place);
    // Past its report and its check of the count, the thread sleeps.
    ASSERT_TRUE(peers::waitUntil([&] { return idleSleepState().sleepsBegun > sleeps; }));
    EXPECT_EQ(reports(), before + 1);
    const pthread_t reporter = idleSleepState().thread;
    // Destroys the preventer while the thread sleeps for an hour. The count drops to 0 but the
    // thread is still there, which is the state the second preventer must take over.
    first.reset();
    EXPECT_EQ(idleSleepState().nestedLevel, 0);
    EXPECT_EQ(idleSleepState().threadExists, 1);
    {
        CIdleSleepPreventor second;
        const auto state = idleSleepState();
        EXPECT_EQ(state.nestedLevel, 1);
        EXPECT_EQ(state.threadExists, 1);
        // A second thread would be another id (the first one still lives)
        // and would report at once.
        EXPECT_TRUE(pthread_equal(state.thread, reporter));
        EXPECT_EQ(reports(), before + 1);
    }
}

TEST_F(CIdleSleepPreventorConcurrency, APreventerAfterTheThreadEndedStartsANewOneThatReportsAtOnce) {
    { CIdleSleepPreventor first; }
    ASSERT_TRUE(threadEnds());
    // Set only after the first thread has ended, which needs the short period. With the long one,
    // the report awaited below can only be the one the new thread makes on starting.
    setIdleSleepReportPeriod(kLongPeriod);
    const UInt64 before = reports();
    CIdleSleepPreventor second;
    EXPECT_EQ(idleSleepState().threadExists, 1);
    EXPECT_TRUE(reportsReach(before + 1));
}

TEST_F(CIdleSleepPreventorConcurrency, ManyThreadsCreatingAndDestroyingLeaveTheCountExact) {
    // Keeps the count at 1 or more while the threads run, so it never touches zero and the final
    // count must be exactly 1.
    CIdleSleepPreventor anchor;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                CIdleSleepPreventor outer;
                // True for 100 of the 300 rounds in each thread, so the eight threads make 8 *
                // (300 + 100) = 3200 preventers, some nested and some not.
                if ((i + t) % 3 == 0) {
                    CIdleSleepPreventor inner;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(idleSleepState().nestedLevel, 1);
    EXPECT_EQ(idleSleepState().threadExists, 1);
}

// Exit codes of the child below.
enum : int {
    kDone = 0,
    kNoOtherUser = 1,
    kNoLimit,
    kDidNotThrow,
    kWrongFailure,
    kCountChanged,
    kNoRecovery,
};

int failOnceThenStart() {
    rlimit limit{};
    getrlimit(RLIMIT_NPROC, &limit);
    rlimit none = limit;
    // Only the soft limit goes to 0. The hard limit stays, so an unprivileged process may raise
    // the soft one again below.
    none.rlim_cur = 0;
    if (setrlimit(RLIMIT_NPROC, &none) != 0) {
        return kNoLimit;
    }
    try {
        CIdleSleepPreventor refused;
        return kDidNotThrow;
    } catch (const CException &e) {
        const std::string expected = tessik::testing::systemErrorText(EAGAIN) + "failed to create pthread";
        if (e.getKind().word() != tessik::kinds::kThread || e.getError() != EAGAIN || e.getMessage() != expected) {
            return kWrongFailure;
        }
    }
    // The failed constructor must have taken back its count, as no destructor runs for an object
    // that was never completed.
    if (idleSleepState().nestedLevel != 0 || idleSleepState().threadExists != 0) {
        return kCountChanged;
    }
    setrlimit(RLIMIT_NPROC, &limit);
    // With the limit restored, a new preventer must start a thread and report, which shows that
    // the failure left nothing behind.
    const UInt64 before = reports();
    {
        CIdleSleepPreventor started;
        if (!reportsReach(before + 1)) {
            return kNoRecovery;
        }
    }
    return threadEnds() ? kDone : kNoRecovery;
}

TEST_F(CIdleSleepPreventorConcurrency, AThreadThatCannotBeCreatedLeavesTheCountAndFlagAsTheyWere) {
    // Root is not bound by the process limit: the child runs as another user.
    tessik::testing::CChildProcess child([] {
        // The group is changed first, because after giving up the root user the process may no
        // longer change it.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
            _exit(kNoOtherUser);
        }
        // Leaves the child at once with the result as its exit code, so it does not go on to run
        // the fixture's destructor or further tests.
        _exit(failOnceThenStart());
    });
    const int status = child.reap();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDone);
}

} // namespace
