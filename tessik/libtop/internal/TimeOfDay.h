// The time of day as libtop reads it, so that tests can set it.
#pragma once

#include <sys/time.h>

namespace tessik::libtop {

struct timeval timeOfDay();

namespace testing {

// libtop reads the time of day from clock from now on; null restores
// gettimeofday.
void setTimeOfDay(struct timeval (*clock)());

} // namespace testing

} // namespace tessik::libtop
