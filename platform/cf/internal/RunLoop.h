// The objects behind CFRunLoopRef, CFRunLoopTimerRef and CFRunLoopSourceRef.
//
// One process-wide lock guards every loop's list of items and every item's
// state (validity, loop, modes, callout bracket); it is never held while a
// callout runs or while a loop waits. Objects whose last reference would go
// while the lock is held are put on a ReleaseList and released after it.
#pragma once

#include "platform/cf/CFRunLoop.h"
#include "platform/internal/CFObject.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::cf {

class RunLoop;

std::unique_lock<std::mutex> lockRunLoops();

// References to drop once the run-loop lock is released: declare it before
// the lock so that it is destroyed after.
class ReleaseList {
  public:
    ReleaseList() = default;
    ReleaseList(const ReleaseList &) = delete;
    ReleaseList &operator=(const ReleaseList &) = delete;
    ~ReleaseList();
    void add(CFTypeRef object) { m_objects.push_back(object); }

  private:
    std::vector<CFTypeRef> m_objects;
};

// What a loop serves: a timer or a source. Every member is guarded by the
// run-loop lock.
class RunLoopItem : public CFObject {
  public:
    bool isValidLocked() const { return m_valid; }
    // Invalid, off its loop; waits for a callout running on another thread.
    void invalidateLocked(std::unique_lock<std::mutex> &lock, ReleaseList &released);
    // Returns once no callout of the item runs on another thread.
    void awaitCalloutLocked(std::unique_lock<std::mutex> &lock) const;
    // Makes the item's loop, if any, look at its items again.
    void wakeLoopLocked() const;

  private:
    friend class RunLoop;

    bool m_valid = true;
    RunLoop *m_loop = nullptr;
    std::vector<CFRunLoopMode> m_modes; // retained
    std::thread::id m_calloutThread;
    int m_calloutDepth = 0; // callouts in progress on m_calloutThread (runs nest)
};

using RunLoopClock = std::chrono::steady_clock;

class RunLoopTimer : public RunLoopItem {
  public:
    RunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, CFRunLoopTimerCallBack callout,
                 const CFRunLoopTimerContext *context);
    ~RunLoopTimer() override;

    CFTypeID typeID() const override { return kRunLoopTimerTypeID; }

  private:
    friend class RunLoop;

    RunLoopClock::time_point m_nextFire; // guarded
    RunLoopClock::duration m_interval;   // zero for a one-shot timer
    CFRunLoopTimerCallBack m_callout;
    CFRunLoopTimerContext m_context;
};

// A source that waits on one descriptor.
class RunLoopSource : public RunLoopItem {
  public:
    CFTypeID typeID() const override { return kRunLoopSourceTypeID; }

    // Under the lock: the descriptor to poll and the poll events wanted on it
    // now (0: none, the source only keeps its loop busy).
    virtual int descriptorLocked() const = 0;
    virtual short wantedEventsLocked() const = 0;
    // Without the lock, inside the source's callout bracket: handles what
    // poll reported. Returns whether a callout was made.
    virtual bool perform(short returnedEvents) = 0;
    // CFRunLoopSourceInvalidate: invalidates the source and its owner.
    virtual void invalidate() = 0;
};

class RunLoop : public CFObject {
  public:
    RunLoop();
    ~RunLoop() override;

    CFTypeID typeID() const override { return kRunLoopTypeID; }

    static RunLoop *current();

    SInt32 run(CFRunLoopMode mode, CFTimeInterval seconds, bool returnAfterSourceHandled);
    void stop();
    void wakeUp() const;

    // Each takes the run-loop lock itself.
    void add(RunLoopItem *item, CFRunLoopMode mode);
    void remove(RunLoopItem *item, CFRunLoopMode mode);
    static void detachLocked(RunLoopItem *item, ReleaseList &released);

  private:
    class Mode;

    bool takeStopRequestLocked();
    bool servesLocked(const RunLoopItem *item, const Mode &mode) const;
    bool servesAnythingLocked(const Mode &mode) const;
    void fireDueTimers(const Mode &mode);
    bool fireTimer(RunLoopTimer *timer, const Mode &mode);
    // Waits for the next timer, the deadline or a ready source, and handles
    // ready sources; returns whether one made a callout.
    bool waitAndHandleSources(const Mode &mode, RunLoopClock::time_point deadline, bool returnAfterSourceHandled);
    bool performSource(RunLoopSource *source, short returnedEvents, const Mode &mode);
    bool beginCalloutLocked(RunLoopItem *item, const Mode &mode) const;
    static void endCallout(RunLoopItem *item);
    void drainWakeUps() const;

    int m_wakeDescriptor;
    std::vector<RunLoopItem *> m_items; // retained
    bool m_stopRequested = false;
};

// Stops the process with a message naming the call when argument is null,
// as the platform does.
void requireArgument(const void *argument, const char *call);

} // namespace platform::cf
