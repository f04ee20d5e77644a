#include "tessik/process/CProcessEndNotifier.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"

#include "tests/peers/TestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Lines.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/PipedOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessik::CException;
using tessik::CProcessEndNotifier;
using tessik::testing::CChildProcess;
using tessik::testing::CPipedOutput;
using tessik::testing::linesOf;
using tessik::testing::openDescriptorCount;

const std::string kBeginning = "beginning process death notification run loop: pid: ";
const std::string kDestroyed = "CProcessEndNotifier::~CProcessEndNotifier";

std::string endedNotice(int pid) {
    return "CProcessEndNotifier:: Process id: " + std::to_string(pid) + " has termianted";
}

// A notifier as a client derives it: it counts its calls, notes their thread
// and stops its worker in its own destructor.
class CCountingNotifier : public CProcessEndNotifier {
  public:
    using CProcessEndNotifier::CProcessEndNotifier;
    ~CCountingNotifier() override {
        stopMonitoring();
        sleepUntilThreadExits(true, 10);
    }

    void processEnded() override {
        thread = std::this_thread::get_id();
        ++calls;
        CProcessEndNotifier::processEnded();
    }

    std::atomic<int> calls{0};
    std::thread::id thread;
};

// Starts the notifier and waits until its worker has begun to wait.
bool startsWaiting(CProcessEndNotifier &notifier, CPipedOutput &captured) {
    notifier.startMonitoring();
    return captured.waitFor(kBeginning, 30);
}

bool stopsWithin(CProcessEndNotifier &notifier) {
    return peers::waitUntil([&] { return !notifier.isThreadRunning(); });
}

// The kept exception's message, or "" when there is none.
std::string keptMessage(CProcessEndNotifier &notifier) {
    try {
        notifier.safeToThrowThreadException();
    } catch (const CException &e) {
        return e.getMessage();
    }
    return "";
}

TEST(CProcessEndNotifierConcurrency, ReportsTheEndOnceOnTheWorkerWithItsLinesInOrder) {
    struct Case {
        const char *name;
        bool killed;
    };
    for (const Case &ending : {Case{"exits after a delay", false}, Case{"killed", true}}) {
        const int descriptors = openDescriptorCount();
        CChildProcess child([] { usleep(100000); });
        std::string output;
        {
            CPipedOutput captured;
            {
                CCountingNotifier notifier(child.pid());
                ASSERT_TRUE(startsWaiting(notifier, captured)) << ending.name;
                if (ending.killed) {
                    child.kill();
                }
                ASSERT_TRUE(stopsWithin(notifier)) << ending.name;
                EXPECT_EQ(notifier.calls, 1) << ending.name;
                EXPECT_NE(notifier.thread, std::this_thread::get_id()) << ending.name;
                EXPECT_FALSE(notifier.safeToThrowThreadException()) << ending.name;
            }
            output = captured.text();
        }
        const auto lines = linesOf(output);
        ASSERT_EQ(lines.size(), 4U) << output;
        const std::string task = lines[0].substr(lines[0].rfind(' ') + 1);
        EXPECT_EQ(lines[0], kBeginning + std::to_string(child.pid()) + ", task: " + task);
        EXPECT_GT(std::stoi(task), 0);
        EXPECT_EQ(lines[1], "About to call processEnded.... " + endedNotice(child.pid()));
        EXPECT_EQ(lines[2], "Called it");
        EXPECT_EQ(lines[3], kDestroyed);
        child.reap();
        EXPECT_EQ(openDescriptorCount(), descriptors) << ending.name;
    }
}

TEST(CProcessEndNotifierConcurrency, AStopWhileTheProcessLivesEndsTheWorkerWithoutTheCall) {
    const int descriptors = openDescriptorCount();
    CChildProcess child;
    {
        CPipedOutput captured;
        CCountingNotifier notifier(child.pid());
        ASSERT_TRUE(startsWaiting(notifier, captured));
        notifier.stopMonitoring();
        EXPECT_TRUE(stopsWithin(notifier));
        EXPECT_EQ(notifier.calls, 0);
        // Stopped, it can watch again.
        notifier.startMonitoring();
        child.kill();
        EXPECT_TRUE(stopsWithin(notifier));
        EXPECT_EQ(notifier.calls, 1);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(CProcessEndNotifierConcurrency, AStopBeforeTheWorkerReachesItsRunLoopIsKept) {
    const int descriptors = openDescriptorCount();
    CChildProcess child;
    {
        CPipedOutput captured;
        // Each stop comes right after the start, mostly before the worker
        // has reached its run loop; the child never ends meanwhile.
        for (int round = 0; round < 20; ++round) {
            auto notifier = std::make_unique<CCountingNotifier>(child.pid());
            notifier->startMonitoring();
            notifier->stopMonitoring();
            if (!stopsWithin(*notifier)) {
                // Destroying it would wait for the process: leave it.
                notifier.release();
                FAIL() << "the stop was lost in round " << round;
            }
            EXPECT_EQ(notifier->calls, 0) << round;
        }
        // Destroying a running notifier does not wait for the process either.
        auto running = std::make_unique<CCountingNotifier>(child.pid());
        running->startMonitoring();
        running.reset();
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

const std::string kNoTaskFailure = "task_for_pid failed: 5thread terminated due to exception";

// This program is also the probe of a process of another user: started with
// kProbeVariable set to a pid, it watches that process and exits, before
// any test runs, with 0 when the worker ends with the kept failure.
constexpr const char *kProbeVariable = "TESSIK_NOTIFIER_PROBE";

int probe(int pid) {
    CCountingNotifier notifier(pid);
    notifier.startMonitoring();
    return stopsWithin(notifier) && keptMessage(notifier) == kNoTaskFailure && notifier.calls == 0 ? 0 : 1;
}

[[maybe_unused]] const bool kProbing = [] {
    if (const char *pid = std::getenv(kProbeVariable)) {
        _exit(probe(std::atoi(pid)));
    }
    return false;
}();

// Runs this program as the probe of pid under setpriv as the unprivileged
// user 65534 (as itself when it is not root); the probe's exit code, or -1.
int probeAsAnotherUser(int pid) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> command = {"setpriv",
                                        "--reuid=65534",
                                        "--regid=65534",
                                        "--clear-groups",
                                        "--inh-caps=+dac_override",
                                        "--ambient-caps=+dac_override",
                                        self};
    if (geteuid() != 0) {
        command = {self};
    }
    CChildProcess prober([&] {
        setenv(kProbeVariable, std::to_string(pid).c_str(), 1);
        std::vector<char *> arguments;
        for (std::string &argument : command) {
            arguments.push_back(argument.data());
        }
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    });
    const int status = prober.reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CProcessEndNotifierConcurrency, AProcessThatCannotBeWatchedEndsTheWorkerWithTheKeptFailure) {
    const int descriptors = openDescriptorCount();
    for (const pid_t pid : {tessik::testing::unusedPid(), pid_t(0)}) {
        CPipedOutput captured;
        {
            CCountingNotifier notifier(pid);
            notifier.startMonitoring();
            ASSERT_TRUE(stopsWithin(notifier)) << pid;
            tessik::testing::expectException([&] { notifier.safeToThrowThreadException(); }, tessik::kinds::kParam, 0,
                                             kNoTaskFailure);
            EXPECT_EQ(notifier.calls, 0) << pid;
        }
        EXPECT_EQ(captured.text(), kDestroyed + "\n") << pid;
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // A process of another user: the init process.
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0 && access("/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv is not installed";
    }
    EXPECT_EQ(probeAsAnotherUser(1), 0);
}

TEST(CProcessEndNotifierConcurrency, ANeverStartedNotifierOnlySaysItIsDestroyed) {
    CPipedOutput captured;
    { CProcessEndNotifier notifier(getpid()); }
    EXPECT_EQ(captured.text(), kDestroyed + "\n");
}

// A processEnded that throws: the worker keeps the exception and the run
// loop is left cleanly.
class CThrowingNotifier : public CCountingNotifier {
  public:
    using CCountingNotifier::CCountingNotifier;
    void processEnded() override { tessik::CParamException(CException::kParamError, "client failed").Throw(); }
};

TEST(CProcessEndNotifierConcurrency, WhatProcessEndedThrowsIsKept) {
    CChildProcess child;
    CPipedOutput captured;
    CThrowingNotifier notifier(child.pid());
    ASSERT_TRUE(startsWaiting(notifier, captured));
    child.kill();
    ASSERT_TRUE(stopsWithin(notifier));
    EXPECT_EQ(keptMessage(notifier), "client failedthread terminated due to exception");
    EXPECT_TRUE(captured.waitFor("About to call processEnded.... Called it\n", 0));
}

} // namespace
