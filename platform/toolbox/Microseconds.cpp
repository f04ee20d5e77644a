#include "platform/toolbox/Microseconds.h"

#include <ctime>

void Microseconds(UnsignedWide *microTickCount) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t micros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    microTickCount->hi = static_cast<UInt32>(micros >> 32);
    microTickCount->lo = static_cast<UInt32>(micros);
}
