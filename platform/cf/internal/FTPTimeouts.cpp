/*
 * Keeps the two waits in separate atomics, so threads read and change them without a lock; a
 * reader racing setTimeouts may get one new and one old value.
 */
#include "platform/cf/internal/FTPTimeouts.h"

#include <atomic>

namespace platform::cf::ftp {

namespace {
std::atomic<int> g_connectMilliseconds{kDefaultTimeouts.connectMilliseconds};
std::atomic<int> g_waitMilliseconds{kDefaultTimeouts.waitMilliseconds};
} // namespace

Timeouts timeouts() { return Timeouts{g_connectMilliseconds.load(), g_waitMilliseconds.load()}; }

void setTimeouts(const Timeouts &waits) {
    g_connectMilliseconds.store(waits.connectMilliseconds);
    g_waitMilliseconds.store(waits.waitMilliseconds);
}

} // namespace platform::cf::ftp
