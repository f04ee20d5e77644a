/*
 * Keeps a table from event class and id to handler routines, runs them for events that reach the
 * process's endpoint, and sends events to other processes. An incoming event passes through
 * dispatch to callHandler, and the flattened reply goes back to the endpoint. The table, the
 * endpoint and each routine's list of running threads share one lock, which is released while a
 * handler runs; that list keeps a routine alive until its calls have returned. An outgoing event
 * is checked, given a deadline, addressed and flattened before anything is exchanged.
 */
#include "platform/toolbox/AppleEvents.h"

#include "platform/toolbox/internal/AEDescriptor.h"
#include "platform/toolbox/internal/EventChannel.h"
#include "platform/toolbox/internal/EventEndpoint.h"
#include "platform/toolbox/internal/InitialEvent.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using platform::toolbox::AEItem;
using platform::toolbox::Descriptor;
using platform::toolbox::descriptorOf;
using platform::toolbox::findItem;
using platform::toolbox::putItem;
using platform::toolbox::events::Clock;
using platform::toolbox::events::EventEndpoint;

// A routine and the threads on which it is running for an event. A routine
// disposed of while it runs on the disposing thread is freed when it
// returns. Guarded by the event manager's lock, but for proc.
struct OpaqueAEEventHandlerProcPtr {
    // Set once at creation and not changed afterwards, so callHandler may read it without the
    // lock.
    AEEventHandlerProcPtr proc;
    // Holds one entry per call in progress, so a thread that enters the routine again is listed
    // twice.
    std::vector<std::thread::id> runningOn;
    // Tells routineReturned that the last call to finish must free the routine, because dispose
    // could not.
    bool disposed = false;
};

namespace {

constexpr double kTicksPerSecond = 60.0;
constexpr long kDefaultTimeoutTicks = 3600;

// Relaxed order is enough: the scale stands alone and no other data is published through it.
std::atomic<double> gTimeoutScale{1.0};

double scaledSeconds(double seconds) { return seconds * gTimeoutScale.load(std::memory_order_relaxed); }

// Gives a zero value when the byte count differs from the size of Value: two bytes read as a
// UInt32 yield 0. The descriptor's type is not looked at, so callers that care must check it
// first.
template <class Value> Value plainValue(const Descriptor &descriptor) {
    Value value{};
    if (descriptor.bytes.size() == sizeof value) {
        std::memcpy(&value, descriptor.bytes.data(), sizeof value);
    }
    return value;
}

template <class Value> Descriptor plainDescriptor(DescType type, Value value) {
    Descriptor descriptor;
    descriptor.type = type;
    const auto *bytes = reinterpret_cast<const UInt8 *>(&value);
    descriptor.bytes.assign(bytes, bytes + sizeof value);
    return descriptor;
}

// A missing attribute and one of the wrong size both come back as zero, so the caller cannot tell
// them apart.
template <class Value> Value attributeOf(const Descriptor &event, AEKeyword keyword) {
    const AEItem *item = findItem(event.attributes, keyword);
    return item != nullptr ? plainValue<Value>(item->descriptor) : Value{};
}

// The answer to event, without parameters.
Descriptor emptyReplyTo(const Descriptor &event) {
    Descriptor reply;
    reply.type = typeAppleEvent;
    putItem(reply.attributes, keyEventClassAttr, plainDescriptor<UInt32>(typeType, kCoreEventClass));
    putItem(reply.attributes, keyEventIDAttr, plainDescriptor<UInt32>(typeType, kAEAnswer));
    putItem(reply.attributes, keyReturnIDAttr,
            plainDescriptor<SInt16>(typeSInt16, attributeOf<SInt16>(event, keyReturnIDAttr)));
    return reply;
}

// A parameter the handler put there itself wins, whatever number it holds.
void putErrorUnlessSet(Descriptor &reply, OSErr error) {
    if (error != noErr && findItem(reply.items, keyErrorNumber) == nullptr) {
        putItem(reply.items, keyErrorNumber, plainDescriptor<SInt16>(typeSInt16, error));
    }
}

// The process handler table and the endpoint that listens while it holds a
// handler.
class EventManager {
  public:
    // Never destroyed: at exit the run loops it uses may be gone already.
    static EventManager &shared() {
        static EventManager *const manager = new EventManager;
        return *manager;
    }

    OSErr install(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler, SRefCon refcon) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_endpoint == nullptr) {
            // The endpoint is opened before the table changes, so a failure leaves no entry
            // behind. The lock stays held, so no event can be looked up before its entry is
            // stored.
            if (const OSStatus status = EventEndpoint::open(&EventManager::dispatchShared, m_endpoint);
                status != noErr) {
                return OSErr(status);
            }
        }
        m_table[{eventClass, eventID}] = Entry{handler, refcon};
        return noErr;
    }

    // Only takes the entry out; the descriptor stays the caller's and can be installed again. If
    // another handler has since replaced this one, the newer entry is left alone.
    OSErr remove(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler) {
        std::unique_ptr<EventEndpoint> closing;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_table.find({eventClass, eventID});
            if (found == m_table.end() || found->second.handler != handler) {
                return errAEHandlerNotFound;
            }
            m_table.erase(found);
            closing = endpointIfIdleLocked();
        }
        // Outside the lock: closing waits for a callout that may need it.
        closing.reset();
        return noErr;
    }

    // Works in a fixed order: take the entries out so that no new call can begin, wait for calls
    // on other threads, then free the routine or leave that to routineReturned.
    void dispose(AEEventHandlerUPP handler) {
        std::unique_ptr<EventEndpoint> closing;
        bool freeNow = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            std::erase_if(m_table, [handler](const auto &entry) { return entry.second.handler == handler; });
            closing = endpointIfIdleLocked();
            const std::thread::id self = std::this_thread::get_id();
            // Waiting gives up the lock, which returning threads need to take themselves off the
            // list. Calls on this thread are left out, since a handler disposing of its own
            // routine would otherwise wait for itself.
            m_routineReturned.wait(lock, [handler, self] {
                return std::all_of(handler->runningOn.begin(), handler->runningOn.end(),
                                   [self](std::thread::id thread) { return thread == self; });
            });
            handler->disposed = true;
            // Example: when a handler disposes of itself, the list still holds this thread, so
            // nothing is freed here and routineReturned deletes the routine once the handler is
            // back.
            freeNow = handler->runningOn.empty();
        }
        closing.reset();
        if (freeNow) {
            delete handler;
        }
    }

  private:
    struct Entry {
        AEEventHandlerUPP handler;
        SRefCon refcon;
    };

    static std::vector<UInt8> dispatchShared(Descriptor event) { return shared().dispatch(std::move(event)); }

    // On the endpoint's run loop thread.
    std::vector<UInt8> dispatch(Descriptor event) {
        // Built before the event is moved away, since the return id is copied from it.
        Descriptor reply = emptyReplyTo(event);
        const OSErr result = callHandler(std::move(event), reply);
        putErrorUnlessSet(reply, result);
        std::optional<std::vector<UInt8>> flattened = platform::toolbox::flatten(reply);
        // A reply that cannot be flattened is replaced by a bare one that carries only the error.
        // The return id now comes from the old reply, because the event has already been moved.
        if (!flattened) {
            Descriptor failed = emptyReplyTo(reply);
            putErrorUnlessSet(failed, errAEEventFailed);
            flattened = platform::toolbox::flatten(failed);
        }
        return std::move(*flattened);
    }

    OSErr callHandler(Descriptor event, Descriptor &reply) {
        const auto key =
            std::make_pair(attributeOf<UInt32>(event, keyEventClassAttr), attributeOf<UInt32>(event, keyEventIDAttr));
        Entry entry{};
        {
            // Lookup and registration share one hold of the lock. Were it released in between,
            // dispose could find the list empty and free the routine just before it is called.
            std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_table.find(key);
            if (found == m_table.end()) {
                return errAEEventNotHandled;
            }
            entry = found->second;
            entry.handler->runningOn.push_back(std::this_thread::get_id());
        }
        // Kept because the reply is moved into replyDesc, where the handler may dispose of it or
        // replace it with something that is no event; this copy is then answered instead.
        const Descriptor blank = reply;
        AppleEvent eventDesc = platform::toolbox::makeDesc(std::move(event));
        AppleEvent replyDesc = platform::toolbox::makeDesc(std::move(reply));
        // The lock is not held from here on, so the handler may itself install, remove or dispose
        // of handlers.
        OSErr result = noErr;
        // Nothing a handler throws may leave into the run loop.
        try {
            result = entry.handler->proc(&eventDesc, &replyDesc, entry.refcon);
        } catch (...) {
            result = errAEEventFailed;
        }
        // entry.handler must not be touched after this call, which may free it or let a waiting
        // dispose free it.
        routineReturned(entry.handler);
        const Descriptor *answered = descriptorOf(&replyDesc);
        // Copied before replyDesc is disposed of, because answered points at the descriptor behind
        // it.
        reply = answered != nullptr && answered->type == typeAppleEvent ? *answered : blank;
        AEDisposeDesc(&eventDesc);
        AEDisposeDesc(&replyDesc);
        return result;
    }

    void routineReturned(AEEventHandlerUPP handler) {
        bool freeNow = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto &running = handler->runningOn;
            // Erases a single entry, so an outer call on the same thread stays listed. The search
            // succeeds because callHandler added this thread before the call.
            running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
            freeNow = handler->disposed && running.empty();
        }
        // Wakes all waiters, since threads disposing of different routines share this condition
        // and each must test its own list.
        m_routineReturned.notify_all();
        if (freeNow) {
            delete handler;
        }
    }

    // The endpoint to close once the table is empty; its name goes at once,
    // under the lock, so that a new endpoint's name is never removed.
    std::unique_ptr<EventEndpoint> endpointIfIdleLocked() {
        // Needs m_lock held. Moving the pointer out leaves m_endpoint null, which makes the next
        // install open a new endpoint.
        if (!m_table.empty() || m_endpoint == nullptr) {
            return nullptr;
        }
        m_endpoint->unlinkName();
        return std::move(m_endpoint);
    }

    // Guards the table, the endpoint pointer, and the runningOn and disposed fields of the
    // routines.
    std::mutex m_lock;
    std::condition_variable m_routineReturned;
    std::map<std::pair<AEEventClass, AEEventID>, Entry> m_table;
    std::unique_ptr<EventEndpoint> m_endpoint;
};

// The process id the address names, or the status that refuses it.
OSStatus processOf(const Descriptor &event, pid_t &pid) {
    const AEItem *address = findItem(event.attributes, keyAddressAttr);
    if (address == nullptr) {
        return errAEUnknownAddressType;
    }
    const Descriptor &target = address->descriptor;
    if (target.type == typeProcessSerialNumber && target.bytes.size() == sizeof(ProcessSerialNumber)) {
        const auto psn = plainValue<ProcessSerialNumber>(target);
        // The low word must fit a signed 32-bit process id: 0x80000000 would turn negative, so it
        // is refused as an unknown process.
        if (psn.highLongOfPSN != 0 || psn.lowLongOfPSN > UInt32(INT32_MAX)) {
            return procNotFound;
        }
        pid = pid_t(psn.lowLongOfPSN);
        return noErr;
    }
    if (target.type == typeKernelProcessID && target.bytes.size() == sizeof(pid_t)) {
        pid = plainValue<pid_t>(target);
        return noErr;
    }
    return errAEUnknownAddressType;
}

// The deadline of a time-out in ticks; false for a time-out not supported.
// The flattened form of an event; nothing for anything else.
std::optional<std::vector<UInt8>> flattenedEvent(const AppleEvent *event) {
    // A descriptor that is no event and an event that fails to flatten both give nothing.
    const Descriptor *value = descriptorOf(event);
    if (value == nullptr || value->type != typeAppleEvent) {
        return std::nullopt;
    }
    return platform::toolbox::flatten(*value);
}

// The two special negative values are handled before the sign test, so -1 and -2 pass while -3 is
// refused. With a scale of 0.5, 120 ticks are 2 seconds, scaled to 1. The endless wait is not
// scaled.
bool deadlineOf(long ticks, Clock::time_point &deadline) {
    if (ticks == kNoTimeOut) {
        deadline = Clock::time_point::max();
        return true;
    }
    if (ticks == kAEDefaultTimeout) {
        ticks = kDefaultTimeoutTicks;
    }
    if (ticks < 0) {
        return false;
    }
    deadline = platform::toolbox::events::deadlineAfter(scaledSeconds(double(ticks) / kTicksPerSecond));
    return true;
}

} // namespace

// A null result is harmless to pass on: installing it gives paramErr and disposing of it does
// nothing.
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine) {
    return userRoutine != nullptr ? new OpaqueAEEventHandlerProcPtr{userRoutine, {}} : nullptr;
}

void DisposeAEEventHandlerUPP(AEEventHandlerUPP userUPP) {
    if (userUPP != nullptr) {
        EventManager::shared().dispose(userUPP);
    }
}

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler) {
    if (handler == nullptr || isSysHandler) {
        return paramErr;
    }
    return EventManager::shared().install(theAEEventClass, theAEEventID, handler, handlerRefcon);
}

OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler) {
    if (handler == nullptr || isSysHandler) {
        return paramErr;
    }
    return EventManager::shared().remove(theAEEventClass, theAEEventID, handler);
}

OSStatus AESendMessage(const AppleEvent *event, AppleEvent *reply, AESendMode sendMode, long timeOutInTicks) {
    // kAEWaitReply is 3 and shares its bits with modes 1 and 2, so both bits must be set. 0x13
    // waits for a reply; 0 and 2 are refused further down.
    const bool wantsReply = (sendMode & kAEWaitReply) == kAEWaitReply;
    // Cleared first, so that each failure below leaves a null descriptor. The old content is
    // overwritten without being disposed of, which is up to the caller.
    if (reply != nullptr) {
        *reply = AEDesc{typeNull, nullptr};
    }
    if (event == nullptr || (wantsReply && reply == nullptr)) {
        return paramErr;
    }
    if ((sendMode & kAEWaitReply) != kAENoReply && !wantsReply) {
        return errAEUnknownSendMode;
    }
    const Descriptor *value = descriptorOf(event);
    if (value == nullptr) {
        return errAENotAEDesc;
    }
    if (value->type != typeAppleEvent) {
        return errAEWrongDataType;
    }
    // Fixed before the event is flattened, so that work counts against the time-out too.
    Clock::time_point deadline;
    if (!deadlineOf(timeOutInTicks, deadline)) {
        return paramErr;
    }
    pid_t pid = 0;
    if (const OSStatus status = processOf(*value, pid); status != noErr) {
        return status;
    }
    // The type was checked above, so nothing here means that flattening failed.
    const std::optional<std::vector<UInt8>> body = flattenedEvent(event);
    if (!body) {
        return paramErr;
    }
    std::vector<UInt8> answer;
    const UInt32 flags = wantsReply ? UInt32(platform::toolbox::events::kWantsReply) : 0;
    if (const OSStatus status = platform::toolbox::events::exchange(pid, flags, *body, deadline, false, answer);
        status != noErr || !wantsReply) {
        return status;
    }
    // The bytes come from another process, so they must parse and be an event before reply is set.
    std::optional<Descriptor> answered = platform::toolbox::unflatten(answer.data(), answer.size());
    if (!answered || answered->type != typeAppleEvent) {
        return errAECorruptData;
    }
    *reply = platform::toolbox::makeDesc(std::move(*answered));
    return noErr;
}

void AESetTimeoutScale(double scale) {
    // Zero, negative values and NaN fail this test and leave the scale as it was. Deadlines
    // already computed do not move.
    if (scale > 0) {
        gTimeoutScale.store(scale, std::memory_order_relaxed);
    }
}

namespace platform::toolbox::events {

// Flattens the event just to see whether it can be done; where this is false, deliverInitialEvent
// returns paramErr.
bool isDeliverableEvent(const AppleEvent *event) { return flattenedEvent(event).has_value(); }

// The target is the pid argument; the event's own address attribute is not consulted here. No
// reply is requested, and the deadline is 3600 / 60 = 60 seconds times the scale.
OSStatus deliverInitialEvent(pid_t pid, const AppleEvent *event) {
    const std::optional<std::vector<UInt8>> body = flattenedEvent(event);
    if (!body) {
        return paramErr;
    }
    std::vector<UInt8> none;
    const Clock::time_point deadline = deadlineAfter(scaledSeconds(double(kDefaultTimeoutTicks) / kTicksPerSecond));
    return exchange(pid, 0, *body, deadline, true, none);
}

} // namespace platform::toolbox::events
