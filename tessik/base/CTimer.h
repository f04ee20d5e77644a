// tessik::CTimer: a stopwatch over the host's uptime clock.
//
// It adds up the time between each start and the stop that follows, and
// answers in seconds (while ticking, the running interval counts too), in
// whole milliseconds or microseconds (truncated), and for the last
// interval alone. start on a ticking timer and stop on a stopped one change
// nothing; reset returns it to new (stopped, nothing accumulated). It reads
// a monotonic microsecond clock, allocates nothing and never throws. A timer
// is a plain value with no lock: one thread drives it at a time.
#pragma once

namespace tessik {

class CTimer {
  public:
    CTimer() = default;

    void start();
    void stop();
    void reset();

    bool ticking() const { return m_ticking; }
    double seconds() const;
    unsigned long long milliseconds() const;
    unsigned long long microseconds() const;
    // While ticking, the running interval; when stopped, the last one (0 for
    // a timer that never ran).
    double lastIntervalSeconds() const;

    // Microseconds and seconds since the host started.
    static double uptimeInMicroseconds();
    static double uptimeInSeconds();

  private:
    double m_startTime = 0.0;
    double m_stopTime = 0.0;
    double m_accumulatedSeconds = 0.0;
    bool m_ticking = false;
};

} // namespace tessik
