// tessik::CIntervalTimer: a repeating timer on the run loop of the thread
// that starts it, which calls the virtual userTimer at every firing.
//
// start (re)starts the timer on the calling thread's run loop, in the
// default and the common modes: it first fires at the start time (absolute
// time, CFDate.h; 0.0 means at once), then every interval milliseconds (an
// interval of 0 fires once). It fires only while that thread runs its loop.
// Interval and start time given later take effect at the next start.
//
// stop, and the destructor of a running timer, take the timer off the loop
// it was added to, from whichever thread they are called, and return only
// once a firing in progress on another thread has finished: no firing
// reaches the object after that. A subclass whose timer may fire on another
// thread than the one that destroys it calls stop() in its own destructor,
// so that no firing meets a part-destroyed object. The run-loop timer holds
// no reference to the object. Nothing here throws.
#pragma once

#include "platform/cf/CFRunLoop.h"
#include "tessik/base/CSharedObject.h"

#include <atomic>
#include <cstdint>

namespace tessik {

class CIntervalTimer : public CSharedObject {
  public:
    CIntervalTimer(unsigned long long intervalMs, double startTime, void *userData);
    CIntervalTimer(const CIntervalTimer &) = delete;
    CIntervalTimer &operator=(const CIntervalTimer &) = delete;
    ~CIntervalTimer() override;

    void start();
    void stop();
    bool isRunning() { return m_running; }
    void *getUserData() { return m_userData; }
    void setInterval(unsigned long long intervalMs) { m_intervalMs = intervalMs; }
    void setStartTime(double startTime) { m_startTime = startTime; }

    // Called at every firing with the user data; does nothing here.
    virtual void userTimer(void *userData);

    // The run-loop callout: info is the timer object.
    static void timer(CFRunLoopTimerRef timerRef, void *info);

  private:
    std::atomic<bool> m_running{false};
    void *m_userData;
    uint64_t m_intervalMs;
    double m_startTime;
    CFRunLoopTimerRef m_timerRef = nullptr;
};

} // namespace tessik
