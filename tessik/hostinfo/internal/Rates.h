// The units and rates of the host-information classes. A rate is the change
// of a counter between the record's previous and current sample, per
// second; 0.0 when the two samples were taken at the same moment.
#pragma once

#include "tessik/libtop/libtop.h"

#include <cstdint>

namespace tessik::internal {

inline constexpr double kMegabytesPerByte = 9.5367431640625e-7;    // 2^-20
inline constexpr double kGigabytesPerByte = 9.313225746154785e-10; // 2^-30

// Milliseconds from prev_time to time, in the 32-bit arithmetic of the
// record's times.
double elapsedMilliseconds(const libtop_tsamp_t &record);
// Counts per second: the low words' difference, modulo 2^32 and read as
// signed, so a counter that wrapped still counts forward.
double countRate(const libtop_tsamp_t &record, uint64_t current, uint64_t previous);
// Megabytes (2^20 bytes) per second: the difference modulo 2^64.
double byteRate(const libtop_tsamp_t &record, uint64_t current, uint64_t previous);

} // namespace tessik::internal
