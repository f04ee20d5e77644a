// The longest waits of the FTP stream: making a connection, and every other
// wait for the server (a reply, room to send). Tests shorten them here; the
// platform has no such setting.
#pragma once

namespace platform::cf::ftp {

struct Timeouts {
    int connectMilliseconds;
    int waitMilliseconds;
};

inline constexpr Timeouts kDefaultTimeouts{30000, 60000};

// The waits of every FTP stream from now on, for streams made and running.
Timeouts timeouts();
void setTimeouts(const Timeouts &waits);

} // namespace platform::cf::ftp
