// Sets the FTP stream's waits for one test and puts the defaults back after.
#pragma once

#include "platform/cf/internal/FTPTimeouts.h"

namespace tessik::testing {

class FTPWaits {
  public:
    explicit FTPWaits(platform::cf::ftp::Timeouts waits) { platform::cf::ftp::setTimeouts(waits); }
    FTPWaits(const FTPWaits &) = delete;
    FTPWaits &operator=(const FTPWaits &) = delete;
    ~FTPWaits() { platform::cf::ftp::setTimeouts(platform::cf::ftp::kDefaultTimeouts); }
};

// Waits that would outlast any test run, so that only a wake-up ends them.
inline constexpr platform::cf::ftp::Timeouts kEndlessWaits{3600 * 1000, 3600 * 1000};

} // namespace tessik::testing
