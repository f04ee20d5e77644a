/*
 * Reads the monotonic clock as whole microseconds, which one call splits into two words and the
 * other scales to ticks.
 */
#include "platform/toolbox/Microseconds.h"

#include <ctime>

namespace {

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

void Microseconds(UnsignedWide *microTickCount) {
    const uint64_t micros = monotonicMicroseconds();
    microTickCount->hi = static_cast<UInt32>(micros >> 32);
    microTickCount->lo = static_cast<UInt32>(micros);
}

// For example, 2500000 microseconds make 150 ticks; the multiplication comes first so that
// fractions of a second count.
UInt32 TickCount() { return static_cast<UInt32>(monotonicMicroseconds() * 60u / 1000000u); }
