/*
 * Turns two readings of a counter into a change per second, dividing by the time between the
 * record's two samples.
 */
#include "tessik/hostinfo/internal/Rates.h"

namespace tessik::internal {

namespace {

double perSecond(const libtop_tsamp_t &record, double change) {
    const double elapsed = elapsedMilliseconds(record);
    return elapsed == 0.0 ? 0.0 : change / (elapsed / 1000.0);
}

} // namespace

double elapsedMilliseconds(const libtop_tsamp_t &record) {
    // From 10.9 s to 12.1 s, seconds give 2000 ms and microseconds -800000, so -800 ms: 1200 in
    // all.
    const uint32_t seconds = uint32_t(record.time.tv_sec) - uint32_t(record.prev_time.tv_sec);
    const uint32_t microseconds = uint32_t(record.time.tv_usec) - uint32_t(record.prev_time.tv_usec);
    return double(int32_t(seconds * 1000u)) + double(int32_t(microseconds)) * 0.001;
}

double countRate(const libtop_tsamp_t &record, uint64_t current, uint64_t previous) {
    // A step from 4294967290 to 4 counts as 10.
    return perSecond(record, double(int32_t(uint32_t(current) - uint32_t(previous))));
}

double byteRate(const libtop_tsamp_t &record, uint64_t current, uint64_t previous) {
    return perSecond(record, double(current - previous) * kMegabytesPerByte);
}

} // namespace tessik::internal
