/*
 * Checks when isGone() reports a process as gone, using the test process itself, ids that name no
 * single process, a killed child and a process of another user. Children sleep in pause() until
 * SIGKILL ends them, so the test decides when they die and afterwards collects them with
 * waitpid().
 */
#include "tessik/process/CProcessStatus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using tessik::CProcessStatus;
using tessik::CProcessStatusRef;

namespace {

// A child that waits until it is killed.
pid_t startSleepingChild() {
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

TEST(ProcessStatus, OwnProcessIsNotGone) {
    CProcessStatusRef status(new CProcessStatus(getpid()));
    EXPECT_FALSE(status->isGone());
    EXPECT_FALSE(status->isGone());
}

TEST(ProcessStatus, ZeroAndNegativeIdsAreGone) {
    // To kill(), 0 and negative ids mean groups of processes. The group -getpgrp() does exist, so
    // its id must be refused for its sign.
    for (int pid : {0, -1, -getpgrp()}) {
        EXPECT_TRUE(CProcessStatus(pid).isGone()) << pid;
    }
}

TEST(ProcessStatus, ChildIsGoneOnceItEndsAndStaysGoneWhenReaped) {
    const pid_t pid = startSleepingChild();
    ASSERT_GT(pid, 0);
    CProcessStatus status(pid);
    EXPECT_FALSE(status.isGone());
    kill(pid, SIGKILL);
    // Not reaped yet: a zombie counts as gone.
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so the waitpid() below can still reap it.
    ASSERT_EQ(waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(status.isGone());
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_TRUE(status.isGone());
}

TEST(ProcessStatus, ProcessWeMayNotSignalIsGone) {
    if (geteuid() != 0) {
        // Process 1 belongs to root, whom an ordinary user may not signal.
        EXPECT_TRUE(CProcessStatus(1).isGone());
        return;
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (setuid(65534) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    // With the parent's write end closed, read() returns 0 instead of blocking if the child exits
    // before writing its byte.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Another user's process, probed from a process of a third user.
    const pid_t prober = fork();
    if (prober == 0) {
        // The probe runs in a child because setuid() from root cannot be undone; its exit code
        // carries the answer back.
        _exit(setuid(65533) == 0 && CProcessStatus(pid).isGone() ? 0 : 1);
    }
    int proberStatus = 0;
    ASSERT_EQ(waitpid(prober, &proberStatus, 0), prober);
    EXPECT_TRUE(WIFEXITED(proberStatus) && WEXITSTATUS(proberStatus) == 0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace
