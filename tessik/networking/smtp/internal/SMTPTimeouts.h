// The SMTP client's bounds on its waits: 30 seconds for the connect call and
// 60 for every read and write. Tests shorten them; the values are shared by
// every client and may be changed from any thread.
#pragma once

#include <chrono>

namespace tessik::internal {

struct SMTPTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds transfer;
};

SMTPTimeouts smtpTimeouts();
void setSMTPTimeouts(SMTPTimeouts timeouts);

} // namespace tessik::internal
