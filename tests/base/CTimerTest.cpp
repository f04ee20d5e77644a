/*
 * Checks a timer that adds up the intervals between start and stop and remembers the latest one,
 * and the class's uptime readings. Elapsed time comes from real sleeps, which can overrun, so the
 * checks set lower limits about a millisecond under the sleep and no upper ones. Exact equality is
 * used only while the timer is stopped.
 */
#include "tessik/base/CTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

using tessik::CTimer;

namespace {

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace

TEST(CTimer, NewTimerIsStoppedAtZero) {
    const CTimer timer;
    EXPECT_FALSE(timer.ticking());
    EXPECT_EQ(timer.seconds(), 0.0);
    EXPECT_EQ(timer.milliseconds(), 0u);
    EXPECT_EQ(timer.microseconds(), 0u);
    EXPECT_EQ(timer.lastIntervalSeconds(), 0.0);
}

TEST(CTimer, AccumulatesIntervalsAndKnowsTheLastOne) {
    CTimer timer;
    timer.start();
    pause(30);
    timer.stop();
    const double first = timer.seconds();
    EXPECT_GE(first, 0.029);
    pause(30); // stopped: not counted
    EXPECT_EQ(timer.seconds(), first);
    timer.stop(); // stopped already: nothing changes
    EXPECT_EQ(timer.seconds(), first);

    timer.start();
    EXPECT_TRUE(timer.ticking());
    pause(20);
    // A running interval counts at once, without waiting for stop.
    EXPECT_GT(timer.seconds(), first);
    EXPECT_GE(timer.lastIntervalSeconds(), 0.019);
    timer.stop();
    const double second = timer.lastIntervalSeconds();
    EXPECT_GE(second, 0.019);
    EXPECT_DOUBLE_EQ(timer.seconds(), first + second);
}

TEST(CTimer, StartWhileTickingKeepsTheRunningInterval) {
    CTimer timer;
    timer.start();
    pause(30);
    // If this began a new interval, the 30 ms already run would be lost and the total would be
    // close to zero.
    timer.start();
    timer.stop();
    EXPECT_GE(timer.seconds(), 0.029);
    EXPECT_EQ(timer.lastIntervalSeconds(), timer.seconds());
}

TEST(CTimer, WholeUnitsAreTruncated) {
    CTimer timer;
    timer.start();
    pause(3);
    timer.stop();
    const double seconds = timer.seconds();
    // The cast drops the fraction, so 3.9 ms is reported as 3.
    EXPECT_EQ(timer.milliseconds(), static_cast<unsigned long long>(seconds * 1000.0));
    EXPECT_EQ(timer.microseconds(), static_cast<unsigned long long>(seconds * 1000000.0));
    EXPECT_GE(timer.milliseconds(), 2u);
}

TEST(CTimer, ResetStopsAndForgets) {
    CTimer timer;
    timer.start();
    pause(5);
    // Called while ticking, so the running interval must be thrown away and not added to the
    // total.
    timer.reset();
    EXPECT_FALSE(timer.ticking());
    EXPECT_EQ(timer.seconds(), 0.0);
    EXPECT_EQ(timer.lastIntervalSeconds(), 0.0);
}

TEST(CTimer, UptimeFollowsTheMonotonicClock) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double monotonic = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    const double uptime = CTimer::uptimeInSeconds();
    // The two clocks are read one after the other, so they agree only roughly. Half a second
    // leaves room for a slow machine.
    EXPECT_NEAR(uptime, monotonic, 0.5);
    EXPECT_NEAR(CTimer::uptimeInMicroseconds() / 1e6, uptime, 0.5);
    // Equal readings are allowed, but a later one may not be smaller.
    EXPECT_LE(uptime, CTimer::uptimeInSeconds());
}
