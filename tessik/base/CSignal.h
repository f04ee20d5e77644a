// tessik::CSignal: the framework's handling of POSIX signals, and the
// exported table of signal names.
//
// ignore makes the process ignore a signal (nothing is installed when it is
// ignored already); catch1 installs defaultHandler, a one-argument handler,
// keeping the signal's present mask and flags. Both throw CSignalException
// (kind 0x0A000000) with errno and "System Error = %d {%s}" followed by the
// step that failed, "sigaction() failed to get old handler signalType = %d"
// or "sigaction() failed to set new handler for signalType = %d"; a failure
// to read the present action leaves it unchanged. defaultHandler absorbs
// every signal but the faults SIGILL, SIGFPE, SIGBUS and SIGSEGV, for which it
// restores the default action and raises the signal again, so that the
// process ends as it would have without a handler; it only makes
// async-signal-safe calls. Signal actions belong to the whole process: the
// last call for a signal wins, whatever thread made it.
#pragma once

#include "tessik/base/CSharedObject.h"

namespace tessik {

class CSignal : public CSharedObject {
  public:
    CSignal() = default;
    ~CSignal() override;

    static void ignore(int signalType);
    static void catch1(int signalType);
    static void defaultHandler(int signalType);
    // catch1 for SIGHUP, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV and SIGALRM.
    static void setUpDefaultHandlers();
};

} // namespace tessik

// 100 rows of 100 characters, each a zero-terminated text padded with zero
// bytes. Rows 0 to 25 name signals in the platform's historical order (from
// row 17 on, the row is not the host's signal number); rows 26 to 99 are
// empty. Nothing in the framework reads it.
extern const char gSignalNames[100][100];
