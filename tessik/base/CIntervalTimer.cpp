/*
 * Wraps a Core Foundation run-loop timer whose callout forwards to a virtual method. start creates
 * the timer and adds it to the current loop, timer turns the context pointer back into the object,
 * and stop undoes start; m_running tells whether there is a timer to undo.
 */
#include "tessik/base/CIntervalTimer.h"

namespace tessik {

CIntervalTimer::CIntervalTimer(unsigned long long intervalMs, double startTime, void *userData)
    : m_userData(userData), m_intervalMs(intervalMs), m_startTime(startTime) {}

CIntervalTimer::~CIntervalTimer() { stop(); }

void CIntervalTimer::start() {
    if (m_running) {
        stop();
    }
    // The null retain and release callbacks leave this object's lifetime to its owner, so the
    // timer must be stopped before the object goes.
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    const CFAbsoluteTime firstFiring = m_startTime == 0.0 ? CFAbsoluteTimeGetCurrent() : m_startTime;
    // Core Foundation counts in seconds: 250 ms becomes 0.25.
    const CFTimeInterval interval = static_cast<double>(m_intervalMs) / 1000.0;
    m_timerRef =
        CFRunLoopTimerCreate(kCFAllocatorDefault, firstFiring, interval, 0, 1, &CIntervalTimer::timer, &context);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRunLoopAddTimer(loop, m_timerRef, kCFRunLoopDefaultMode);
    CFRunLoopAddTimer(loop, m_timerRef, kCFRunLoopCommonModes);
    m_running = true;
}

void CIntervalTimer::stop() {
    if (!m_running) {
        return;
    }
    // Invalidating reaches the loop the timer was added to, whichever thread
    // this is, and waits for a firing in progress there.
    CFRunLoopTimerInvalidate(m_timerRef);
    CFRelease(m_timerRef);
    m_timerRef = nullptr;
    m_running = false;
}

void CIntervalTimer::userTimer(void *) {}

void CIntervalTimer::timer(CFRunLoopTimerRef, void *info) {
    auto *self = static_cast<CIntervalTimer *>(info);
    self->userTimer(self->getUserData());
}

} // namespace tessik
