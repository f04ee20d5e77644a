// The procedural toolbox's microsecond clock: microseconds since the host
// started (CLOCK_MONOTONIC), as a 64-bit count split into two 32-bit words.
// It never goes backwards and is not moved when the wall clock is set.
#pragma once

#include "platform/cf/CFBase.h"

struct UnsignedWide {
    UInt32 hi;
    UInt32 lo;
};

void Microseconds(UnsignedWide *microTickCount);
