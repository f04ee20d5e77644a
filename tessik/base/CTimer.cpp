/*
 * Measures elapsed time by reading the uptime clock at start and stop and adding the difference to
 * a running total. Readings taken while ticking add the open interval on the fly and change no
 * state, so they never disturb the measurement. The whole-unit readings are derived from seconds.
 */
#include "tessik/base/CTimer.h"

#include "platform/toolbox/Microseconds.h"

namespace tessik {

namespace {
// Truncates toward zero; the seconds of a stopwatch are never negative.
unsigned long long wholeUnits(double seconds, double unitsPerSecond) {
    const double units = seconds * unitsPerSecond;
    return units > 0.0 ? static_cast<unsigned long long>(units) : 0;
}
} // namespace

void CTimer::start() {
    // Starting again while ticking must not move the start time, or the interval so far would be
    // lost.
    if (!m_ticking) {
        m_startTime = uptimeInSeconds();
        m_ticking = true;
    }
}

void CTimer::stop() {
    if (m_ticking) {
        m_stopTime = uptimeInSeconds();
        m_accumulatedSeconds += m_stopTime - m_startTime;
        m_ticking = false;
    }
}

void CTimer::reset() { *this = CTimer(); }

double CTimer::seconds() const {
    return m_ticking ? m_accumulatedSeconds + (uptimeInSeconds() - m_startTime) : m_accumulatedSeconds;
}

unsigned long long CTimer::milliseconds() const { return wholeUnits(seconds(), 1000.0); }

unsigned long long CTimer::microseconds() const { return wholeUnits(seconds(), 1000000.0); }

double CTimer::lastIntervalSeconds() const {
    return m_ticking ? uptimeInSeconds() - m_startTime : m_stopTime - m_startTime;
}

double CTimer::uptimeInMicroseconds() {
    UnsignedWide now{};
    Microseconds(&now);
    // The high word counts units of 2^32 microseconds: hi 1 and lo 5 give 4294967301.
    return static_cast<double>(now.hi) * 4294967296.0 + static_cast<double>(now.lo);
}

double CTimer::uptimeInSeconds() { return uptimeInMicroseconds() / 1000000.0; }

} // namespace tessik
