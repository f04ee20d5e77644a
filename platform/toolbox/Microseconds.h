// The procedural toolbox's microsecond clock: microseconds since the host
// started (CLOCK_MONOTONIC), as a 64-bit count split into two 32-bit words,
// and the tick count on the same clock. Neither goes backwards nor moves when
// the wall clock is set.
#pragma once

#include "platform/cf/CFBase.h"

struct UnsignedWide {
    UInt32 hi;
    UInt32 lo;
};

void Microseconds(UnsignedWide *microTickCount);
// The same clock in ticks, sixtieths of a second, cut to 32 bits.
UInt32 TickCount();
