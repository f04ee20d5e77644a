// The idle-sleep preventer's reporting thread, as tests see it: its period
// and the preventer statics, read under the preventer mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <pthread.h>

namespace tessik::internal {

// 15 seconds unless a test sets it. A change wakes a sleeping reporter,
// which reports at once and then sleeps the new period.
void setIdleSleepReportPeriod(std::chrono::microseconds period);

struct SIdleSleepState {
    int nestedLevel;
    int32_t threadExists;
    pthread_t thread;
    // Sleeps that reporting threads have begun, each after its check of
    // the count.
    unsigned long sleepsBegun;
};
SIdleSleepState idleSleepState();

} // namespace tessik::internal
