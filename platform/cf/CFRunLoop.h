// The base library's run loops, run-loop timers and run-loop sources.
//
// Every thread has one run loop, made on its first CFRunLoopGetCurrent and
// released when the thread ends (a loop retained elsewhere lives on, but
// nothing runs it). A loop runs only on its own thread, inside
// CFRunLoopRun or CFRunLoopRunInMode; it waits in poll on an eventfd and
// the descriptors of its sources, for no longer than until its next timer.
//
// Modes: timers and sources are added to a loop in named modes. Running in
// kCFRunLoopDefaultMode serves what is in that mode or in
// kCFRunLoopCommonModes; running in any other mode serves only what was
// added in that very mode (modes are compared as texts). A loop cannot run
// in kCFRunLoopCommonModes itself.
//
// Timers: a timer first fires at its fire date and then every interval
// (missed firings are skipped, not bunched); an interval of 0 or less makes
// a one-shot timer, invalidated once it has fired. A timer belongs to at
// most one loop (in any number of its modes); adding it to a second loop
// does nothing. A loop retains what is added to it until it is removed.
//
// Threads: adding, removing, invalidating, CFRunLoopStop and CFRunLoopWakeUp
// may be called from any thread and wake the loop. Once a remove or an
// invalidate returns, the item's callout is not called again, and a callout
// then running on another thread has returned: the remove waits for it (a
// callout may remove or invalidate its own item without waiting). A
// callout must therefore not wait for a thread that is removing its item.
// Callouts run with no lock held.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFString.h"

typedef struct __CFRunLoop *CFRunLoopRef;
typedef struct __CFRunLoopTimer *CFRunLoopTimerRef;
typedef struct __CFRunLoopSource *CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;

extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

// Results of CFRunLoopRunInMode.
enum : SInt32 {
    kCFRunLoopRunFinished = 1,      // the mode holds no timer and no source
    kCFRunLoopRunStopped = 2,       // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,      // the given seconds passed
    kCFRunLoopRunHandledSource = 4, // a source was handled and the caller asked to return then
};

// The calling thread's loop; not retained for the caller.
CFRunLoopRef CFRunLoopGetCurrent();

// Runs the current thread's loop in the default mode until it is stopped or
// has nothing left to serve.
void CFRunLoopRun();
// Runs the current thread's loop in mode for at most seconds (0: one pass
// over what is ready). Timers fire as they come due; with
// returnAfterSourceHandled the run returns after the first source it
// handles. Runs may nest (a callout may run its own loop again).
SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Makes the innermost run of the loop return kCFRunLoopRunStopped; a loop
// that is not running returns so from its next run.
void CFRunLoopStop(CFRunLoopRef loop);
// Makes a waiting loop look at its timers and sources again.
void CFRunLoopWakeUp(CFRunLoopRef loop);

struct CFRunLoopTimerContext {
    CFIndex version;
    void *info;
    const void *(*retain)(const void *info);
    void (*release)(const void *info);
    CFStringRef (*copyDescription)(const void *info);
};

typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void *info);

// A new timer (the caller's reference). The context is copied; its retain
// is called on info now and its release when the timer is freed. Flags and
// order are accepted and not used.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags flags, CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext *context);
void CFRunLoopAddTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopRemoveTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFRunLoopMode mode);
// Takes the timer off its loop in every mode; it never fires again.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);

// Sources are made by the objects that own them (CFFileDescriptor.h).
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
// Takes the source off its loop in every mode and invalidates its owner.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
