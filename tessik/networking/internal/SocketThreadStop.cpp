/*
 * Returns at once for a worker that has already stopped; otherwise it reports the misuse and
 * blocks the destroying thread, polling every 1000 microseconds.
 */
#include "tessik/networking/internal/SocketThreadStop.h"

#include <cstdio>

namespace tessik::internal {

namespace {
constexpr unsigned int kPollMicroseconds = 1000;
} // namespace

void stopBeforeDestruction(CThread &worker) noexcept {
    if (!worker.isThreadRunning()) {
        return;
    }
    std::fprintf(stderr, "socket thread must be properly stopped before destructor called!\n");
    worker.sleepUntilThreadExits(true, kPollMicroseconds);
}

} // namespace tessik::internal
