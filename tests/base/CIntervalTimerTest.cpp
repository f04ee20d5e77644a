/*
 * Runs CIntervalTimer on a real run loop and checks when it fires, how often, and that stopping or
 * destroying it ends the firing. start() puts a timer on the run loop of the calling thread,
 * CFRunLoopRunInMode lets it fire, and a firing reaches the virtual userTimer(). The result of the
 * run loop also tells whether a timer is still attached, since a mode with nothing in it finishes
 * at once.
 */
#include "tessik/base/CIntervalTimer.h"
#include "tessik/base/CSharedObjectRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using tessik::CIntervalTimer;
using tessik::CSharedObjectRef;

namespace {

using Clock = std::chrono::steady_clock;

// Records when it fires; stops its loop after stopAfter firings (0: never).
class RecordingTimer : public CIntervalTimer {
  public:
    RecordingTimer(unsigned long long intervalMs, double startTime, int stopAfter = 0)
        : CIntervalTimer(intervalMs, startTime, this), m_stopAfter(stopAfter) {}
    // Stops while the members still exist. By the time the base destructor runs, m_times is gone
    // and a virtual call would reach the base class's userTimer().
    ~RecordingTimer() override { stop(); }

    void userTimer(void *userData) override {
        EXPECT_EQ(userData, this);
        m_times.push_back(std::chrono::duration<double>(Clock::now() - m_created).count());
        // The count is at least 1 after the push, so an m_stopAfter of 0 cannot match.
        if (static_cast<int>(m_times.size()) == m_stopAfter) {
            CFRunLoopStop(CFRunLoopGetCurrent());
        }
    }

    const std::vector<double> &times() const { return m_times; }

  private:
    // Firing times are measured from construction, not from start().
    Clock::time_point m_created = Clock::now();
    int m_stopAfter;
    std::vector<double> m_times;
};

void runFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // CFRunLoopRunInMode can return early, for instance when the loop is stopped, so it is called
    // again with the time still left.
    while (Clock::now() < end) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, std::chrono::duration<double>(end - Clock::now()).count(), false);
    }
}

} // namespace

TEST(CIntervalTimer, StartTimeZeroFiresAtOnceThenEveryInterval) {
    CSharedObjectRef<RecordingTimer> timer = new RecordingTimer(100, 0.0, 3);
    EXPECT_FALSE(timer->isRunning());
    timer->start();
    EXPECT_TRUE(timer->isRunning());
    // The 30 seconds are only an upper limit; kCFRunLoopRunStopped shows that the third firing
    // ended the run.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, false), kCFRunLoopRunStopped);
    const auto &times = timer->times();
    ASSERT_EQ(times.size(), 3u);
    // Firings are due at about 0, 0.1 and 0.2 seconds, so the bounds leave some slack on either
    // side.
    EXPECT_LT(times[0], 0.08);
    EXPECT_GE(times[2], 0.19);
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    // With the timer removed the mode is empty and the loop finishes at once instead of using up
    // the second.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
}

TEST(CIntervalTimer, FutureStartTimeDelaysTheFirstFiring) {
    CSharedObjectRef<RecordingTimer> timer = new RecordingTimer(1000, CFAbsoluteTimeGetCurrent() + 0.2, 1);
    timer->start();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, false), kCFRunLoopRunStopped);
    ASSERT_EQ(timer->times().size(), 1u);
    // The clock starts just after the start time was computed, so the measured delay can fall a
    // little short of 0.2.
    EXPECT_GE(timer->times()[0], 0.18);
}

TEST(CIntervalTimer, ZeroIntervalFiresOnce) {
    CSharedObjectRef<RecordingTimer> timer = new RecordingTimer(0, 0.0);
    timer->start();
    // Nothing stops the loop here: after its single firing the timer leaves it, and the loop
    // finishes by itself.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(timer->times().size(), 1u);
}

TEST(CIntervalTimer, RestartLeavesOneTimerAndTakesNewSettings) {
    CSharedObjectRef<RecordingTimer> timer = new RecordingTimer(50, 0.0);
    timer->start();
    timer->setInterval(100);
    timer->start();
    runFor(0.35);
    // One timer every 100 ms fires 4 times in 0.35 s; a timer left over would double that.
    EXPECT_GE(timer->times().size(), 3u);
    EXPECT_LE(timer->times().size(), 5u);
}

TEST(CIntervalTimer, BaseClassFiresWithoutEffectAndDestructionStopsIt) {
    int data = 7;
    CSharedObjectRef<CIntervalTimer> timer = new CIntervalTimer(10, 0.0, &data);
    EXPECT_EQ(timer->getUserData(), &data);
    timer->start();
    runFor(0.05);
    timer = nullptr; // destroyed while running: its run-loop timer goes with it
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
}

namespace {
// Fires on a loop thread and notes whether a firing outlived stop().
class WatchedTimer : public CIntervalTimer {
  public:
    explicit WatchedTimer(std::atomic<bool> *stopped, std::atomic<int> *late)
        : CIntervalTimer(1, 0.0, nullptr), m_stopped(stopped), m_late(late) {}
    ~WatchedTimer() override { stop(); }
    void userTimer(void *) override {
        ++m_firings;
        // Two milliseconds against an interval of one keep the loop thread busy in firings, so
        // stop() is likely to arrive during one. The flag is read after the sleep to notice a
        // firing that stop() did not wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (*m_stopped) {
            ++*m_late;
        }
    }
    std::atomic<int> m_firings{0};

  private:
    std::atomic<bool> *m_stopped;
    std::atomic<int> *m_late;
};
} // namespace

TEST(CIntervalTimerConcurrency, StopFromAnotherThreadEndsFiringBeforeDestruction) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stopped{false};
        std::atomic<bool> done{false};
        std::atomic<int> late{0};
        auto *timer = new WatchedTimer(&stopped, &late);
        // Takes the reference that the Release() below gives up.
        timer->Retain();
        std::atomic<bool> started{false};
        std::thread loopThread([&] {
            timer->start();
            started = true;
            while (!done) {
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
            }
        });
        // Waits until start() has returned and a firing has begun, so stop() meets a timer that is
        // running.
        while (!started || timer->m_firings == 0) {
            std::this_thread::yield();
        }
        timer->stop();
        // Set only once stop() has returned, so a firing that stop() waited for does not count as
        // late.
        stopped = true;
        timer->Release(); // freed here, while the loop thread keeps running its loop
        // Several intervals long, which gives a timer still attached the time to fire.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        done = true;
        loopThread.join();
        EXPECT_EQ(late, 0);
    }
}
