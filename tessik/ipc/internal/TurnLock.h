// The lock file beside a message-pipe receiver's FIFOs, on which the senders
// to that receiver take turns: one request and its reply at a time.
//
// createTurnLock removes whatever the path names and makes a fresh regular
// file there, private to the user (mode 0600 exactly). CTurn opens the file
// without following a link, checks the descriptor (a regular file of the
// effective user without group or other permission bits, else EPERM) and
// holds an exclusive flock on it from construction to destruction. While
// another sender holds it, CTurn tries again every 10 ms, calling
// whileWaiting before each try: whileWaiting throws to give up. Failures are
// CIOException of the FIFO kind with the error number and "Failed to create
// lock file %s", "Failed to open lock file %s" or "Failed to lock %s".
#pragma once

#include "tessik/base/CString.h"

#include <functional>

namespace tessik::internal {

void createTurnLock(const CStringRef &path);

class CTurn {
  public:
    CTurn(const CStringRef &path, const std::function<void()> &whileWaiting);
    CTurn(const CTurn &) = delete;
    CTurn &operator=(const CTurn &) = delete;
    // Closing the descriptor gives the turn back.
    ~CTurn();

  private:
    int m_fd;
};

} // namespace tessik::internal
