/*
 * Runs timers and descriptor-based sources on one loop per thread. Each pass of a run checks for a
 * stop request, fires due timers, then sleeps in ppoll until a source is ready, a timer is due,
 * the deadline comes or the loop is woken. One process-wide lock guards the state of loops and
 * items, but callouts run with it free, so items are retained and checked again before each
 * callout. Removing or invalidating an item waits for its callout on another thread to return.
 * References given up under the lock are collected in a ReleaseList and dropped after it is
 * unlocked.
 */
#include "platform/cf/CFRunLoop.h"

#include "platform/cf/internal/RunLoop.h"
#include "platform/internal/Misuse.h"
#include "platform/objc/NSString.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::cf {

namespace {

// Shared by all loops, so moving an item's state and a loop's list together needs no lock order.
// It is not recursive: code that may call back into the run loop must not run while it is held.
std::mutex gRunLoopLock;
// Signalled whenever an item's last callout in progress returns.
std::condition_variable gCalloutEnded;

// About 31 years: a wait this long never ends in practice, and adding it to
// the clock cannot overflow.
constexpr double kLongestWaitSeconds = 1.0e9;

RunLoopClock::duration durationFromSeconds(double seconds) {
    // NaN would pass through clamp unchanged, and converting it to an integer duration is
    // undefined.
    if (std::isnan(seconds)) {
        seconds = 0.0;
    }
    seconds = std::clamp(seconds, -kLongestWaitSeconds, kLongestWaitSeconds);
    return std::chrono::duration_cast<RunLoopClock::duration>(std::chrono::duration<double>(seconds));
}

bool containsMode(const std::vector<CFRunLoopMode> &modes, CFRunLoopMode mode) {
    return std::any_of(modes.begin(), modes.end(), [mode](CFRunLoopMode held) { return CFEqual(held, mode); });
}

// The handle is the address of the CFObject base, not of the derived object. fromRef goes back
// through the same base, so the two casts must be changed together.
template <class Ref> Ref toRef(CFObject *object) { return reinterpret_cast<Ref>(object); }

// Only null is caught; a handle of another kind is cast unchecked.
template <class T, class Ref> T *fromRef(Ref ref, const char *call) {
    requireArgument(ref, call);
    return static_cast<T *>(reinterpret_cast<CFObject *>(ref));
}

// Holds the thread's own reference to its loop and drops it when the thread exits. The loop lives
// on if someone else retained it.
struct CurrentRunLoop {
    RunLoop *loop = nullptr;
    ~CurrentRunLoop() {
        if (loop != nullptr) {
            loop->release();
        }
    }
};

thread_local CurrentRunLoop tCurrentRunLoop;

} // namespace

std::unique_lock<std::mutex> lockRunLoops() { return std::unique_lock<std::mutex>(gRunLoopLock); }

void requireArgument(const void *argument, const char *call) {
    if (argument == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
}

// Releasing can run a timer's destructor and with it the caller's release callback, which may call
// the run loop again. A list must therefore be declared before the lock in its scope: locals are
// destroyed in reverse order, so the lock goes first.
ReleaseList::~ReleaseList() {
    for (CFTypeRef object : m_objects) {
        CFRelease(object);
    }
}

void RunLoopItem::invalidateLocked(std::unique_lock<std::mutex> &lock, ReleaseList &released) {
    // Cleared before the wait, which gives up the lock: from here on servesLocked refuses the
    // item, so no new callout can begin while an old one finishes.
    m_valid = false;
    RunLoop::detachLocked(this, released);
    awaitCalloutLocked(lock);
}

// The lock is free while this sleeps, so state read before the call may be out of date afterwards.
// A callout that removes or invalidates its own item passes straight through, as it would
// otherwise wait for itself forever.
void RunLoopItem::awaitCalloutLocked(std::unique_lock<std::mutex> &lock) const {
    const auto self = std::this_thread::get_id();
    gCalloutEnded.wait(lock, [this, self] { return m_calloutDepth == 0 || m_calloutThread == self; });
}

void RunLoopItem::wakeLoopLocked() const {
    if (m_loop != nullptr) {
        m_loop->wakeUp();
    }
}

// The fire date becomes a point on RunLoopClock by its distance from now, so a date in the past is
// due on the first pass. An interval that is zero, negative or NaN makes a one-shot timer, stored
// as zero; a positive one too short for the clock is raised to one tick so that it still repeats.
RunLoopTimer::RunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, CFRunLoopTimerCallBack callout,
                           const CFRunLoopTimerContext *context)
    : m_nextFire(RunLoopClock::now() + durationFromSeconds(fireDate - CFAbsoluteTimeGetCurrent())),
      m_interval(interval > 0.0 ? std::max(durationFromSeconds(interval), RunLoopClock::duration(1))
                                : RunLoopClock::duration::zero()),
      m_callout(callout), m_context(context != nullptr ? *context : CFRunLoopTimerContext{}) {
    if (m_context.retain != nullptr) {
        // The pointer that retain returns replaces info, and is the one later passed to the
        // callout and to release.
        m_context.info = const_cast<void *>(m_context.retain(m_context.info));
    }
}

RunLoopTimer::~RunLoopTimer() {
    if (m_context.release != nullptr) {
        m_context.release(m_context.info);
    }
}

// The mode a run serves; the default mode also serves the common modes.
class RunLoop::Mode {
  public:
    // The name is not retained, so the caller's mode must outlive the run.
    explicit Mode(CFRunLoopMode name) : m_name(name), m_isDefault(CFEqual(name, kCFRunLoopDefaultMode)) {}

    bool covers(const std::vector<CFRunLoopMode> &modes) const {
        return containsMode(modes, m_name) || (m_isDefault && containsMode(modes, kCFRunLoopCommonModes));
    }

  private:
    CFRunLoopMode m_name;
    bool m_isDefault;
};

namespace {
// Ends a callout bracket however the callout leaves.
class CalloutEnd {
  public:
    explicit CalloutEnd(RunLoopItem *item, void (*end)(RunLoopItem *)) : m_item(item), m_end(end) {}
    CalloutEnd(const CalloutEnd &) = delete;
    CalloutEnd &operator=(const CalloutEnd &) = delete;
    // The end function used here, RunLoop::endCallout, takes the run-loop lock, so a bracket must
    // close while this thread does not hold it.
    ~CalloutEnd() { m_end(m_item); }

  private:
    RunLoopItem *m_item;
    void (*m_end)(RunLoopItem *);
};
} // namespace

// Non-blocking, so that draining a counter already at zero returns instead of hanging the loop.
RunLoop::RunLoop() : m_wakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wakeDescriptor < 0) {
        std::perror("CFRunLoop: eventfd");
        std::abort();
    }
}

// Items are detached but not invalidated, so a still valid one can be added to another loop. The
// descriptor is closed last because detachLocked writes a wake-up to it.
RunLoop::~RunLoop() {
    {
        ReleaseList released;
        auto lock = lockRunLoops();
        while (!m_items.empty()) {
            detachLocked(m_items.back(), released);
        }
    }
    close(m_wakeDescriptor);
}

// The loop is made on the thread's first call. The result carries no reference for the caller.
RunLoop *RunLoop::current() {
    if (tCurrentRunLoop.loop == nullptr) {
        tCurrentRunLoop.loop = new RunLoop;
    }
    return tCurrentRunLoop.loop;
}

// The counter keeps the wake-up until it is read, so one sent just before the loop goes to sleep
// makes ppoll return at once.
void RunLoop::wakeUp() const {
    const uint64_t one = 1;
    // A full counter (EAGAIN) means the loop is woken already.
    while (write(m_wakeDescriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void RunLoop::drainWakeUps() const {
    uint64_t count = 0;
    // One read takes the whole counter and resets it: three wake-ups leave 3, and a single read
    // brings it back to 0.
    while (read(m_wakeDescriptor, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// The request stays set until a run takes it, so stopping an idle loop ends its next run at once.
void RunLoop::stop() {
    auto lock = lockRunLoops();
    m_stopRequested = true;
    wakeUp();
}

// Clears the request as it reads it, so one stop ends one run: with nested runs the inner one
// takes it and the outer goes on.
bool RunLoop::takeStopRequestLocked() {
    const bool requested = m_stopRequested;
    m_stopRequested = false;
    return requested;
}

void RunLoop::add(RunLoopItem *item, CFRunLoopMode mode) {
    auto lock = lockRunLoops();
    // An item belongs to one loop at a time; an invalid item or one held by another loop is
    // ignored without a report.
    if (!item->m_valid || (item->m_loop != nullptr && item->m_loop != this)) {
        return;
    }
    // The loop holds one reference to the item however many modes it is added to.
    if (item->m_loop == nullptr) {
        item->retain();
        item->m_loop = this;
        m_items.push_back(item);
    }
    if (!containsMode(item->m_modes, mode)) {
        CFRetain(mode);
        item->m_modes.push_back(mode);
    }
    // A loop already asleep must wake to include the new item in its descriptors and timeout.
    wakeUp();
}

void RunLoop::remove(RunLoopItem *item, CFRunLoopMode mode) {
    ReleaseList released;
    auto lock = lockRunLoops();
    if (item->m_loop != this) {
        return;
    }
    auto &modes = item->m_modes;
    const auto held = std::find_if(modes.begin(), modes.end(), [mode](CFRunLoopMode m) { return CFEqual(m, mode); });
    if (held != modes.end()) {
        released.add(*held);
        modes.erase(held);
    }
    // An item held in two modes stays on the loop when one is removed; only losing the last mode
    // detaches it.
    if (modes.empty()) {
        detachLocked(item, released);
    }
    // Waits even when the item is still held in other modes. The loop's reference, if given up
    // above, sits in released and keeps the item alive meanwhile.
    item->awaitCalloutLocked(lock);
}

void RunLoop::detachLocked(RunLoopItem *item, ReleaseList &released) {
    for (CFRunLoopMode mode : item->m_modes) {
        released.add(mode);
    }
    item->m_modes.clear();
    RunLoop *loop = item->m_loop;
    if (loop == nullptr) {
        return;
    }
    item->m_loop = nullptr;
    // Relies on an item being in m_items exactly while its m_loop names that loop; erasing the end
    // iterator would be undefined.
    loop->m_items.erase(std::find(loop->m_items.begin(), loop->m_items.end(), item));
    released.add(static_cast<CFObject *>(item));
    loop->wakeUp();
}

bool RunLoop::servesLocked(const RunLoopItem *item, const Mode &mode) const {
    return item->m_valid && item->m_loop == this && mode.covers(item->m_modes);
}

// A source that wants no events at the moment still counts, and so keeps a run from finishing.
bool RunLoop::servesAnythingLocked(const Mode &mode) const {
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const RunLoopItem *item) { return servesLocked(item, mode); });
}

// Items are picked under an earlier lock and may have been removed or invalidated since, hence the
// new check. The depth is a count because a callout can run the loop again and enter the same
// item.
bool RunLoop::beginCalloutLocked(RunLoopItem *item, const Mode &mode) const {
    if (!servesLocked(item, mode)) {
        return false;
    }
    item->m_calloutThread = std::this_thread::get_id();
    ++item->m_calloutDepth;
    return true;
}

void RunLoop::endCallout(RunLoopItem *item) {
    auto lock = lockRunLoops();
    if (--item->m_calloutDepth == 0) {
        item->m_calloutThread = std::thread::id();
        // Waiters for different items share the one condition variable, so all of them must wake
        // and test their own item.
        gCalloutEnded.notify_all();
    }
}

SInt32 RunLoop::run(CFRunLoopMode modeName, CFTimeInterval seconds, bool returnAfterSourceHandled) {
    if (CFEqual(modeName, kCFRunLoopCommonModes)) {
        return kCFRunLoopRunFinished;
    }
    const Mode mode(modeName);
    // Zero or negative seconds give a single pass: due timers fire, sources are polled without
    // waiting, and the run then times out if nothing ended it earlier.
    const auto deadline = RunLoopClock::now() + durationFromSeconds(std::max(seconds, 0.0));
    for (;;) {
        {
            auto lock = lockRunLoops();
            if (takeStopRequestLocked()) {
                return kCFRunLoopRunStopped;
            }
            if (!servesAnythingLocked(mode)) {
                return kCFRunLoopRunFinished;
            }
        }
        fireDueTimers(mode);
        {
            // A timer's callout may have asked for a stop. Without this check sources would still
            // be handled first, and a run past its deadline would report a timeout instead.
            auto lock = lockRunLoops();
            if (takeStopRequestLocked()) {
                return kCFRunLoopRunStopped;
            }
        }
        if (waitAndHandleSources(mode, deadline, returnAfterSourceHandled) && returnAfterSourceHandled) {
            return kCFRunLoopRunHandledSource;
        }
        if (RunLoopClock::now() >= deadline) {
            return kCFRunLoopRunTimedOut;
        }
    }
}

// Callouts may change m_items, so the due timers are first copied and retained under the lock,
// then fired with it free, earliest first. A timer added by one of these callouts waits for a
// later pass.
void RunLoop::fireDueTimers(const Mode &mode) {
    ReleaseList held;
    std::vector<RunLoopTimer *> due;
    {
        auto lock = lockRunLoops();
        const auto now = RunLoopClock::now();
        for (RunLoopItem *item : m_items) {
            auto *timer = dynamic_cast<RunLoopTimer *>(item);
            if (timer != nullptr && servesLocked(timer, mode) && timer->m_nextFire <= now) {
                timer->retain();
                held.add(static_cast<CFObject *>(timer));
                due.push_back(timer);
            }
        }
        std::sort(due.begin(), due.end(),
                  [](const RunLoopTimer *a, const RunLoopTimer *b) { return a->m_nextFire < b->m_nextFire; });
    }
    for (RunLoopTimer *timer : due) {
        fireTimer(timer, mode);
    }
}

bool RunLoop::fireTimer(RunLoopTimer *timer, const Mode &mode) {
    bool oneShot = false;
    {
        auto lock = lockRunLoops();
        const auto now = RunLoopClock::now();
        // An earlier callout in this pass may have run a nested loop that already fired this timer
        // and moved its date, or may have removed it.
        if (timer->m_nextFire > now || !beginCalloutLocked(timer, mode)) {
            return false;
        }
        oneShot = timer->m_interval == RunLoopClock::duration::zero();
        if (oneShot) {
            // Never due again, also not for a run nested in its own callout.
            timer->m_nextFire = RunLoopClock::time_point::max();
        } else {
            // Missed firings collapse into one callout and the rhythm is kept: with a 1 s
            // interval, due at 10.0 and now at 13.5, missed is 3 and the next date is 14.0. The
            // date moves before the callout, so a nested run does not fire the timer early.
            const auto missed = (now - timer->m_nextFire) / timer->m_interval;
            timer->m_nextFire += (missed + 1) * timer->m_interval;
        }
    }
    {
        CalloutEnd end(timer, &RunLoop::endCallout);
        timer->m_callout(toRef<CFRunLoopTimerRef>(timer), timer->m_context.info);
    }
    // A one-shot timer is invalidated only after its callout, which therefore still sees it as
    // valid.
    if (oneShot) {
        ReleaseList released;
        auto lock = lockRunLoops();
        timer->invalidateLocked(lock, released);
    }
    return true;
}

bool RunLoop::waitAndHandleSources(const Mode &mode, RunLoopClock::time_point deadline, bool returnAfterSourceHandled) {
    ReleaseList held;
    // The wake descriptor takes index 0, so descriptors[i] belongs to sources[i - 1]; the two
    // lists must grow together.
    std::vector<pollfd> descriptors{{m_wakeDescriptor, POLLIN, 0}};
    std::vector<RunLoopSource *> sources;
    auto wakeAt = deadline;
    {
        auto lock = lockRunLoops();
        for (RunLoopItem *item : m_items) {
            if (!servesLocked(item, mode)) {
                continue;
            }
            if (auto *timer = dynamic_cast<RunLoopTimer *>(item)) {
                wakeAt = std::min(wakeAt, timer->m_nextFire);
            } else if (auto *source = dynamic_cast<RunLoopSource *>(item)) {
                const short events = source->wantedEventsLocked();
                if (events != 0) {
                    // Keeps the source alive while the lock is free during the poll.
                    source->retain();
                    held.add(static_cast<CFObject *>(source));
                    descriptors.push_back(pollfd{source->descriptorLocked(), events, 0});
                    sources.push_back(source);
                }
            }
        }
    }
    // An overdue timer would give a negative wait, which ppoll rejects as an error. A wait of 2.25
    // s becomes 2 seconds and 250000000 nanoseconds.
    const auto wait = std::max(wakeAt - RunLoopClock::now(), RunLoopClock::duration::zero());
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout{static_cast<time_t>(wholeSeconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(wait - wholeSeconds).count())};
    if (ppoll(descriptors.data(), descriptors.size(), &timeout, nullptr) <= 0) {
        return false; // timed out, or interrupted: the caller looks again
    }
    if (descriptors[0].revents != 0) {
        drainWakeUps();
    }
    bool handled = false;
    for (size_t i = 1; i < descriptors.size(); ++i) {
        if (descriptors[i].revents != 0 && performSource(sources[i - 1], descriptors[i].revents, mode)) {
            handled = true;
            // Sources not reached here are not lost: poll reports a descriptor again for as long
            // as it stays ready.
            if (returnAfterSourceHandled) {
                break;
            }
        }
    }
    return handled;
}

bool RunLoop::performSource(RunLoopSource *source, short returnedEvents, const Mode &mode) {
    {
        auto lock = lockRunLoops();
        // The source may have been removed during the poll or by the callout of a source before
        // it.
        if (!beginCalloutLocked(source, mode)) {
            return false;
        }
    }
    CalloutEnd end(source, &RunLoop::endCallout);
    return source->perform(returnedEvents);
}

} // namespace platform::cf

const CFRunLoopMode kCFRunLoopDefaultMode = new NSString(u"kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = new NSString(u"kCFRunLoopCommonModes");

using platform::cf::fromRef;
using platform::cf::ReleaseList;
using platform::cf::RunLoop;
using platform::cf::RunLoopItem;
using platform::cf::RunLoopSource;
using platform::cf::RunLoopTimer;

CFRunLoopRef CFRunLoopGetCurrent() { return platform::cf::toRef<CFRunLoopRef>(RunLoop::current()); }

void CFRunLoopRun() {
    SInt32 result = kCFRunLoopRunTimedOut;
    // A timeout only starts another long run; a stop request or a loop with nothing left to serve
    // ends the call.
    while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished) {
        result = RunLoop::current()->run(kCFRunLoopDefaultMode, platform::cf::kLongestWaitSeconds, false);
    }
}

SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    platform::cf::requireArgument(mode, "CFRunLoopRunInMode");
    return RunLoop::current()->run(mode, seconds, returnAfterSourceHandled != 0);
}

void CFRunLoopStop(CFRunLoopRef loop) { fromRef<RunLoop>(loop, "CFRunLoopStop")->stop(); }

void CFRunLoopWakeUp(CFRunLoopRef loop) { fromRef<RunLoop>(loop, "CFRunLoopWakeUp")->wakeUp(); }

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval, CFOptionFlags,
                                       CFIndex, CFRunLoopTimerCallBack callout, CFRunLoopTimerContext *context) {
    // Only the callout is required; a null context leaves info null and sets no retain or release
    // callback.
    platform::cf::requireArgument(reinterpret_cast<const void *>(callout), "CFRunLoopTimerCreate");
    return platform::cf::toRef<CFRunLoopTimerRef>(new RunLoopTimer(fireDate, interval, callout, context));
}

void CFRunLoopAddTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
    platform::cf::requireArgument(mode, "CFRunLoopAddTimer");
    fromRef<RunLoop>(loop, "CFRunLoopAddTimer")->add(fromRef<RunLoopTimer>(timer, "CFRunLoopAddTimer"), mode);
}

void CFRunLoopRemoveTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
    platform::cf::requireArgument(mode, "CFRunLoopRemoveTimer");
    fromRef<RunLoop>(loop, "CFRunLoopRemoveTimer")->remove(fromRef<RunLoopTimer>(timer, "CFRunLoopRemoveTimer"), mode);
}

// On return no callout of the timer is running on another thread and none will start. Called from
// the timer's own callout, it returns without waiting.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    RunLoopItem *item = fromRef<RunLoopTimer>(timer, "CFRunLoopTimerInvalidate");
    ReleaseList released;
    auto lock = platform::cf::lockRunLoops();
    item->invalidateLocked(lock, released);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
    const RunLoopItem *item = fromRef<RunLoopTimer>(timer, "CFRunLoopTimerIsValid");
    auto lock = platform::cf::lockRunLoops();
    return item->isValidLocked();
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    platform::cf::requireArgument(mode, "CFRunLoopAddSource");
    fromRef<RunLoop>(loop, "CFRunLoopAddSource")->add(fromRef<RunLoopSource>(source, "CFRunLoopAddSource"), mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    platform::cf::requireArgument(mode, "CFRunLoopRemoveSource");
    fromRef<RunLoop>(loop, "CFRunLoopRemoveSource")
        ->remove(fromRef<RunLoopSource>(source, "CFRunLoopRemoveSource"), mode);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    // Sources are invalidated through their own method, and no lock is held here when it is
    // called.
    fromRef<RunLoopSource>(source, "CFRunLoopSourceInvalidate")->invalidate();
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
    const RunLoopItem *item = fromRef<RunLoopSource>(source, "CFRunLoopSourceIsValid");
    auto lock = platform::cf::lockRunLoops();
    return item->isValidLocked();
}
