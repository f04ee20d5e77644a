/*
 * Checks how CSignal installs, replaces and ignores signal handlers. Signal actions belong to the
 * whole process and some tests are meant to kill it, so those run their body in a forked child and
 * judge it by its wait status. A child that gets to the end of its body exits with 3, which
 * differs from the 0 of a body that simply returns and the 1 of a failed expectation. The error
 * and name table tests run in the test process itself.
 */
#include "tessik/base/CSignal.h"

#include "tessik/base/CException.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using tessik::CException;
using tessik::CSignal;

namespace {

// Runs body in a forked child and returns its wait status.
template <class Body> int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit skips exit handlers and does not flush stdio buffers inherited from the parent, so
        // the child cannot repeat the parent's output.
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

struct sigaction actionOf(int signalType) {
    struct sigaction action {};
    // With a null new action, sigaction only reads the current one and changes nothing.
    EXPECT_EQ(sigaction(signalType, nullptr, &action), 0);
    return action;
}

void threeArgumentHandler(int, siginfo_t *, void *) {}

} // namespace

TEST(CSignal, AfterDefaultHandlersHangupAndAlarmAreAbsorbed) {
    const int status = inChild([] {
        CSignal::setUpDefaultHandlers();
        for (int signalType : {SIGHUP, SIGALRM, SIGABRT}) {
            // The signal is sent with kill because abort would end the process even after a
            // handler returned. Exit status 3 shows that all three signals came and went.
            kill(getpid(), signalType);
        }
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(CSignal, FaultSignalsStillEndTheProcess) {
    for (int fault : {SIGILL, SIGFPE, SIGBUS, SIGSEGV}) {
        const int status = inChild([fault] {
            CSignal::setUpDefaultHandlers();
            EXPECT_EQ(actionOf(fault).sa_handler, &CSignal::defaultHandler);
            // The parent expects death by this very signal. Had the handler merely returned, the
            // child would exit with 3 and WIFSIGNALED would be false.
            raise(fault);
            _exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(fault);
        EXPECT_EQ(WTERMSIG(status), fault);
    }
}

TEST(CSignal, CatchInstallsAOneArgumentHandlerKeepingMaskAndFlags) {
    const int status = inChild([] {
        struct sigaction old {};
        old.sa_sigaction = threeArgumentHandler;
        // SA_SIGINFO selects the three-argument handler. catch1 has to clear it, as the handler it
        // installs takes one argument, but must keep SA_RESTART and the SIGUSR2 entry in the mask.
        old.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&old.sa_mask);
        sigaddset(&old.sa_mask, SIGUSR2);
        sigaction(SIGUSR1, &old, nullptr);

        CSignal::catch1(SIGUSR1);
        const struct sigaction now = actionOf(SIGUSR1);
        EXPECT_EQ(now.sa_flags & SA_SIGINFO, 0);
        EXPECT_NE(now.sa_flags & SA_RESTART, 0);
        EXPECT_TRUE(sigismember(&now.sa_mask, SIGUSR2));
        EXPECT_EQ(now.sa_handler, &CSignal::defaultHandler);
        kill(getpid(), SIGUSR1);
        // Failed expectations are recorded only in the child's memory, so the exit status carries
        // them to the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(CSignal, IgnoreMakesAWriteToAClosedPipeFail) {
    const int status = inChild([] {
        CSignal::ignore(SIGPIPE);
        CSignal::ignore(SIGPIPE); // already ignored: nothing to install
        EXPECT_EQ(actionOf(SIGPIPE).sa_handler, SIG_IGN);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // With no reader left, the write raises SIGPIPE, which would end the process by default.
        // As it is ignored, the write returns -1 with EPIPE.
        close(fds[0]);
        EXPECT_EQ(write(fds[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        _exit(::testing::Test::HasFailure() ? 1 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(CSignal, SigactionFailuresThrowWithErrno) {
    try {
        // 1000 is outside the range of signal numbers, so already the read of the old action
        // fails. SIGKILL below passes that step and fails at the second one, hence the other
        // message.
        CSignal::ignore(1000);
        FAIL() << "no exception";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kSignal);
        EXPECT_EQ(e.getError(), EINVAL);
        EXPECT_EQ(e.getMessage(), tessik::testing::systemErrorText(EINVAL) +
                                      ("sigaction() failed to get old handler signalType = 1000"));
    }
    // SIGKILL's action can be read but never set.
    try {
        CSignal::catch1(SIGKILL);
        FAIL() << "no exception";
    } catch (const CException &e) {
        EXPECT_EQ(e.getError(), EINVAL);
        EXPECT_EQ(e.getMessage(),
                  tessik::testing::systemErrorText(EINVAL) +
                      ("sigaction() failed to set new handler for signalType = " + std::to_string(SIGKILL)));
    }
}

TEST(CSignal, SignalNameTable) {
    EXPECT_STREQ(gSignalNames[0], "(undefined)");
    EXPECT_STREQ(gSignalNames[13], "SIGPIPE (write to pipe with no readers)");
    EXPECT_STREQ(gSignalNames[17], "SIGSTOP (sendable stop signal)");
    EXPECT_STREQ(gSignalNames[18], "SIGSTOP (stop signal)");
    EXPECT_STREQ(gSignalNames[25], "SIGUSR2 (user signal 2");
    // The table is a flat block of 100 rows of 100 characters, not an array of pointers. Rows
    // without text are all zero bytes, and the space after a name is zero-filled too.
    EXPECT_EQ(sizeof gSignalNames, 100u * 100u);
    for (int row = 26; row < 100; ++row) {
        EXPECT_STREQ(gSignalNames[row], "") << row;
    }
    const size_t length = std::strlen(gSignalNames[1]);
    for (size_t i = length; i < 100; ++i) {
        EXPECT_EQ(gSignalNames[1][i], '\0');
    }
}
