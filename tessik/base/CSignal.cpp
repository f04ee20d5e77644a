/*
 * Changes what the process does on a signal by reading the present action, altering it and writing
 * it back. ignore and catch1 share that path through presentAction and install, and either step
 * throws CSignalException when the system refuses. defaultHandler is what catch1 installs and runs
 * in signal context.
 */
#include "tessik/base/CSignal.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <csignal>

// The extern declaration in the header gives this const table external linkage; without it the
// name would be private to this file.
const char gSignalNames[100][100] = {
    "(undefined)",
    "SIGHUP (hangup)",
    "SIGINT (interrupt)",
    "SIGQUIT (quit)",
    "SIGILL (illegal instruction)",
    "SIGTRAP (trace trap)",
    "SIGABRT (abort)",
    "SIGEMT (EMT instruction)",
    "SIGFPE (floating point exception)",
    "SIGKILL (kill)",
    "SIGBUS (bus error)",
    "SIGSEGV (segmentation fault)",
    "SIGSYS (system argument error)",
    "SIGPIPE (write to pipe with no readers)",
    "SIGALRM (alarm)",
    "SIGTERM (termination signal)",
    "SIGURG (urgent IO condition)",
    "SIGSTOP (sendable stop signal)",
    "SIGSTOP (stop signal)",
    "SIGTSTP (stop signal from tty)",
    "SIGCONT (continue a stopped process)",
    "SIGCHLD (to parent on child stop or exit)",
    "SIGTTIN (to readers pgrp upon background tty read)",
    "SIGTTOU (like TTIN for output)",
    "SIGUSR1 (user signal 1)",
    "SIGUSR2 (user signal 2",
};

namespace tessik {

namespace {

enum class Step { kGetOld, kSetNew };

// Reads errno, so call it directly after the failed sigaction, before anything else can overwrite
// the value.
[[noreturn]] void throwSigactionFailure(Step step, int signalType) {
    tessik::internal::throwSystemError<tessik::CSignalException>(
        tessik::kinds::kSignal, errno, "sigaction() failed to %s signalType = %d",
        step == Step::kGetOld ? "get old handler" : "set new handler for", signalType);
}

struct sigaction presentAction(int signalType) {
    struct sigaction action {};
    if (sigaction(signalType, nullptr, &action) != 0) {
        throwSigactionFailure(Step::kGetOld, signalType);
    }
    return action;
}

// Installs a one-argument handler with the action's mask and flags; a
// SA_SIGINFO left there would make the system call it with three.
void install(int signalType, struct sigaction action, void (*handler)(int)) {
    action.sa_flags &= ~SA_SIGINFO;
    action.sa_handler = handler;
    if (sigaction(signalType, &action, nullptr) != 0) {
        throwSigactionFailure(Step::kSetNew, signalType);
    }
}

bool isFault(int signalType) {
    return signalType == SIGILL || signalType == SIGFPE || signalType == SIGBUS || signalType == SIGSEGV;
}

} // namespace

CSignal::~CSignal() = default;

void CSignal::ignore(int signalType) {
    const struct sigaction action = presentAction(signalType);
    // The flag is tested first because sa_handler may share storage with the three-argument
    // handler and means something only without SA_SIGINFO.
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN) {
        return;
    }
    install(signalType, action, SIG_IGN);
}

// presentAction runs before install, so a failed read throws with nothing changed.
void CSignal::catch1(int signalType) { install(signalType, presentAction(signalType), &CSignal::defaultHandler); }

void CSignal::defaultHandler(int signalType) {
    if (!isFault(signalType)) {
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The default must be in place before the raise, or the signal would come back to this
    // handler.
    sigaction(signalType, &fallback, nullptr);
    // Pending until this handler returns, then the default action ends the process.
    raise(signalType);
}

void CSignal::setUpDefaultHandlers() {
    // A failure throws out of the loop: earlier signals in the list keep the new handler, later
    // ones their old action.
    for (int signalType : {SIGHUP, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGALRM}) {
        catch1(signalType);
    }
}

} // namespace tessik
