#include "platform/toolbox/Power.h"

#include "platform/toolbox/internal/PowerReports.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::toolbox::systemActivityReportCount;
using tessik::testing::CChildProcess;

// With or without logind on the system bus, a report succeeds and counts.
TEST(Power, EachOverallActivityReportCountsOnceAndOtherSelectorsAreRefused) {
    const UInt64 before = systemActivityReportCount();
    // The counter belongs to the process and may already be above zero, so each check is relative:
    // with 5 before, the three reports must give 6, 7 and 8.
    for (int report = 1; report <= 3; ++report) {
        EXPECT_EQ(UpdateSystemActivity(OverallAct), noErr);
        EXPECT_EQ(systemActivityReportCount(), before + UInt64(report));
    }
    for (const UInt8 selector : {1, 2, 255}) {
        EXPECT_EQ(UpdateSystemActivity(selector), paramErr) << int(selector);
    }
    EXPECT_EQ(systemActivityReportCount(), before + 3);
}

// A message bus of the test's own (dbus-daemon with the session
// configuration), ended by the destructor.
class CPrivateBus {
  public:
    CPrivateBus() {
        int address[2];
        if (access("/usr/bin/dbus-daemon", X_OK) != 0 || pipe2(address, O_CLOEXEC) != 0) {
            return;
        }
        m_daemon = fork();
        if (m_daemon == 0) {
            dup2(address[1], 3);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr);
            _exit(127);
        }
        // Once the parent's write end is closed, a daemon that exits without printing an address
        // makes read return 0. With it open, the loop below would block for good.
        close(address[1]);
        char text[512];
        ssize_t count = 0;
        // The address may arrive in pieces, so reading goes on until a newline, the end of the
        // pipe, an error or a full buffer.
        while (count < ssize_t(sizeof text) - 1) {
            const ssize_t got = read(address[0], text + count, sizeof text - 1 - size_t(count));
            // The comma adds got to count first, so the byte tested is the last one just read.
            if (got <= 0 || (count += got, text[count - 1] == '\n')) {
                break;
            }
        }
        close(address[0]);
        // Only a finished line is taken, without its newline: "abc\n" has count 4 and gives "abc".
        // Anything else leaves the address empty, which the test takes as a reason to skip.
        if (count > 1 && text[count - 1] == '\n') {
            m_address.assign(text, size_t(count - 1));
        }
    }
    CPrivateBus(const CPrivateBus &) = delete;
    CPrivateBus &operator=(const CPrivateBus &) = delete;
    ~CPrivateBus() {
        if (m_daemon > 0) {
            // The wait after the signal collects the daemon, so no zombie is left behind.
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
    }

    // Empty when no bus could be started.
    const std::string &address() const { return m_address; }

  private:
    pid_t m_daemon = -1;
    std::string m_address;
};

// Answers logind's Inhibit on a bus, on a thread of its own: each call
// gets the write end of a new pipe, whose read end the test keeps.
class CFakeLogind {
  public:
    // The object is added before the name is requested, so a client that finds the name also finds
    // Inhibit. If a step fails, no thread is started and serving() stays false.
    explicit CFakeLogind(const std::string &address) {
        if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0 ||
            sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     kVTable, this) < 0 ||
            sd_bus_request_name(m_bus, "org.freedesktop.login1", 0) < 0) {
            return;
        }
        m_serving = std::thread([this] {
            while (!m_stop.load()) {
                // A positive result means that sd-bus did some work and may have more, so the
                // queue is drained before waiting.
                while (sd_bus_process(m_bus, nullptr) > 0) {
                }
                // The wait is bounded to 50000 microseconds, so a stop is noticed within about 50
                // ms even when no message comes.
                sd_bus_wait(m_bus, 50000);
            }
        });
    }
    CFakeLogind(const CFakeLogind &) = delete;
    CFakeLogind &operator=(const CFakeLogind &) = delete;
    ~CFakeLogind() {
        // The thread must be joined before the bus is released, because it uses m_bus until it
        // sees the flag.
        m_stop.store(true);
        if (m_serving.joinable()) {
            m_serving.join();
        }
        sd_bus_flush_close_unref(m_bus);
        for (const int held : m_heldEnds) {
            close(held);
        }
    }

    bool serving() const { return m_serving.joinable(); }
    // Read only once the caller's reports have returned.
    const std::vector<std::string> &calls() const { return m_calls; }
    const std::vector<int> &heldEnds() const { return m_heldEnds; }

  private:
    static int inhibit(sd_bus_message *call, void *self, sd_bus_error *) {
        auto *fake = static_cast<CFakeLogind *>(self);
        const char *what = nullptr;
        const char *who = nullptr;
        const char *why = nullptr;
        const char *mode = nullptr;
        if (const int read = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode); read < 0) {
            return read;
        }
        // The call and the read end are recorded before the reply goes out, so a caller that has
        // its answer can rely on both being in the vectors.
        fake->m_calls.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return -errno;
        }
        fake->m_heldEnds.push_back(ends[0]);
        const int replied = sd_bus_reply_method_return(call, "h", ends[1]);
        // sd-bus sends a duplicate of the descriptor. Were this copy kept open, the pipe would
        // never hang up when the caller's copy goes away.
        close(ends[1]);
        return replied;
    }

    static constexpr sd_bus_vtable kVTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &CFakeLogind::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    sd_bus *m_bus = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_serving;
    std::vector<std::string> m_calls;
    std::vector<int> m_heldEnds;
};

// Whether the other end of a pipe is still open somewhere.
bool stillHeld(int readEnd) {
    // No events are requested because poll reports a hang-up regardless. With a timeout of 0 it
    // returns 0 while a write end is open and 1 once the last one is closed.
    pollfd hangUp{readEnd, 0, 0};
    return poll(&hangUp, 1, 0) == 0;
}

TEST(Power, AReportHoldsOneLogindIdleInhibitorInTheReportingProcess) {
    const CPrivateBus bus;
    if (bus.address().empty()) {
        GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
    }
    CFakeLogind logind(bus.address());
    ASSERT_TRUE(logind.serving());
    int reported[2];
    int finish[2];
    ASSERT_EQ(pipe(reported), 0);
    ASSERT_EQ(pipe(finish), 0);
    // A process of its own, so the inhibitor it holds ends with it.
    CChildProcess reporter([&] {
        // Set in the child only, and ahead of the reports, so that they look for the system bus at
        // the private address.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
        platform::toolbox::retryBusAtNextReport();
        const char result = UpdateSystemActivity(OverallAct) == noErr && UpdateSystemActivity(OverallAct) == noErr;
        (void)!write(reported[1], &result, 1);
        // Blocks until the parent writes, which keeps the child, and the inhibitor with it, alive
        // during the parent's checks.
        char go = 0;
        (void)!read(finish[0], &go, 1);
    });
    char result = 0;
    ASSERT_EQ(read(reported[0], &result, 1), 1);
    EXPECT_EQ(result, 1);
    // Two reports were made but one call is expected: the second report has to reuse the inhibitor
    // of the first.
    ASSERT_EQ(logind.calls(), std::vector<std::string>{"idle|Tessik|long work in progress|block"});
    const int held = logind.heldEnds().front();
    EXPECT_TRUE(stillHeld(held));
    const char go = 1;
    EXPECT_EQ(write(finish[1], &go, 1), 1);
    reporter.reap();
    EXPECT_FALSE(stillHeld(held));
    for (const int end : {reported[0], reported[1], finish[0], finish[1]}) {
        close(end);
    }
}

} // namespace
