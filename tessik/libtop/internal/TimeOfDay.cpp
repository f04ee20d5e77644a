/*
 * Reads the time through the pointer s_clock, which is never null: it starts at systemTimeOfDay,
 * and setTimeOfDay puts that back when given null.
 */
#include "tessik/libtop/internal/TimeOfDay.h"

namespace tessik::libtop {

namespace {

struct timeval systemTimeOfDay() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return now;
}

struct timeval (*s_clock)() = systemTimeOfDay;

} // namespace

struct timeval timeOfDay() {
    return s_clock();
}

namespace testing {

void setTimeOfDay(struct timeval (*clock)()) { s_clock = clock != nullptr ? clock : systemTimeOfDay; }

} // namespace testing

} // namespace tessik::libtop
