/*
 * Exercises port names and the process descriptors behind task names, using real processes.
 * Receive rights and tasks share one space of names, and a name works until it is given back.
 * Several tests compare the number of open descriptors before and after, so a descriptor left open
 * by a call shows up as a failure.
 */
#include "platform/mach/MachPort.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tessik::testing::CChildProcess;
using tessik::testing::openDescriptorCount;
using tessik::testing::unusedPid;

// Whether descriptor polls readable within milliseconds.
bool readableWithin(int descriptor, int milliseconds) {
    pollfd wanted{descriptor, POLLIN, 0};
    // A timeout returns 0 and an error -1, and both count as not readable. The test of revents is
    // needed because poll also returns 1 for a hang-up or an invalid descriptor.
    return poll(&wanted, 1, milliseconds) == 1 && (wanted.revents & POLLIN) != 0;
}

TEST(MachPort, NamesAreUniqueWhileTheyLive) {
    const CChildProcess child;
    std::set<mach_port_name_t> names;
    for (int i = 0; i < 3; ++i) {
        mach_port_name_t receive = MACH_PORT_NULL;
        ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &receive), KERN_SUCCESS);
        mach_port_name_t task = MACH_PORT_NULL;
        // Asks for the same child in each round while the earlier names are still live, and
        // expects a new name each time.
        ASSERT_EQ(task_for_pid(mach_task_self(), child.pid(), &task), KERN_SUCCESS);
        for (const mach_port_name_t name : {receive, task}) {
            EXPECT_NE(name, MACH_PORT_NULL);
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    // Either call gives back a name of either kind, once.
    bool destroy = true;
    for (const mach_port_name_t name : names) {
        const auto giveBack = destroy ? mach_port_destroy : mach_port_deallocate;
        EXPECT_EQ(giveBack(mach_task_self(), name), KERN_SUCCESS);
        EXPECT_EQ(giveBack(mach_task_self(), name), KERN_INVALID_NAME);
        destroy = !destroy;
    }
}

TEST(MachPort, RefusesOtherTasksAndRights) {
    mach_port_name_t name = MACH_PORT_NULL;
    // One past the own task's name serves as a task that is not the caller.
    EXPECT_EQ(mach_port_allocate(mach_task_self() + 1, MACH_PORT_RIGHT_RECEIVE, &name), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, nullptr), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(mach_port_allocate(mach_task_self(), 7, &name), KERN_INVALID_VALUE);
    // The task is judged before the name: the result is KERN_INVALID_ARGUMENT, not the
    // KERN_INVALID_NAME that a dead name gives under the own task.
    EXPECT_EQ(mach_port_destroy(mach_task_self() + 1, 1), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(mach_port_deallocate(mach_task_self() + 1, 1), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(task_for_pid(mach_task_self() + 1, getpid(), &name), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(task_for_pid(mach_task_self(), getpid(), nullptr), KERN_INVALID_ARGUMENT);
}

TEST(MachPort, TaskForPidFailsForProcessesThatCannotBeWatched) {
    const int before = openDescriptorCount();
    // Zero and -1 do not denote a single process, and the third number belongs to no process at
    // the moment.
    for (const pid_t pid : {0, -1, unusedPid()}) {
        mach_port_name_t task = MACH_PORT_NULL;
        EXPECT_EQ(task_for_pid(mach_task_self(), pid, &task), KERN_FAILURE) << pid;
        EXPECT_EQ(task, MACH_PORT_NULL) << pid;
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(MachPort, TaskForPidFailsForAProcessOfAnotherUser) {
    // The probe runs in a child that is not root, against the init process.
    const pid_t prober = fork();
    if (prober == 0) {
        // All three user ids change together, so no saved root id remains. Exit status 2 reports
        // that this failed, and the comparison with KERN_FAILURE in the parent then fails too.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
            _exit(2);
        }
        mach_port_name_t task = MACH_PORT_NULL;
        // The result travels back as the exit status. _exit skips the exit handlers and buffered
        // output that the child inherited from the test program.
        _exit(task_for_pid(mach_task_self(), 1, &task));
    }
    int status = 0;
    ASSERT_EQ(waitpid(prober, &status, 0), prober);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KERN_FAILURE);
}

TEST(MachPort, ATaskDescriptorTurnsReadableWhenTheProcessEnds) {
    // Taken before the inner block, whose end destroys the child, so that the final count sees
    // everything the test opened already closed.
    const int before = openDescriptorCount();
    {
        const CChildProcess child;
        mach_port_name_t task = MACH_PORT_NULL;
        ASSERT_EQ(task_for_pid(mach_task_self(), child.pid(), &task), KERN_SUCCESS);
        const int descriptor = mach_port_copy_task_descriptor(task);
        ASSERT_GE(descriptor, 0);
        // The descriptor must not leak into programs started later.
        EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
        // While the child runs, the wait has to use up its 50 ms without an event. The 5000 ms
        // further down is only an upper limit, since poll returns as soon as the process ends.
        EXPECT_FALSE(readableWithin(descriptor, 50));
        // Ended but not reaped is ended.
        child.kill();
        EXPECT_TRUE(readableWithin(descriptor, 5000));
        // The copy outlives the name.
        EXPECT_EQ(mach_port_deallocate(mach_task_self(), task), KERN_SUCCESS);
        EXPECT_TRUE(readableWithin(descriptor, 0));
        // The copy belongs to the caller, and giving back the name did not close it.
        close(descriptor);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(MachPort, OnlyLiveTaskNamesHaveADescriptor) {
    mach_port_name_t receive = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &receive), KERN_SUCCESS);
    mach_port_name_t task = MACH_PORT_NULL;
    ASSERT_EQ(task_for_pid(mach_task_self(), getpid(), &task), KERN_SUCCESS);
    ASSERT_EQ(mach_port_deallocate(mach_task_self(), task), KERN_SUCCESS);
    // A live name of the wrong kind, a task name already given back, and the null name.
    for (const mach_port_name_t name : {receive, task, mach_port_name_t(MACH_PORT_NULL)}) {
        // Cleared in each round, or the EINVAL of the round before would satisfy the check.
        errno = 0;
        EXPECT_EQ(mach_port_copy_task_descriptor(name), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    EXPECT_EQ(mach_port_destroy(mach_task_self(), receive), KERN_SUCCESS);
}

} // namespace
