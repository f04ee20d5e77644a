// The base library's Mach-port objects, as far as callers watch a task port
// (platform/mach/MachPort.h) for the death of its process.
//
// A port object wraps one live task name and lives in a table by name while
// it is valid: creating a second object over the same name returns the first
// one (retained) with *shouldFreeInfo true, and the new context is not kept.
// An object becomes invalid once, when CFMachPortInvalidate is called or
// when its run-loop source finds the process ended (reaped or not); it then
// leaves the table and calls its invalidation callout, if one is set, once:
// on the caller's thread for CFMachPortInvalidate, on the run loop's thread
// when the process ended. The last release of a valid object invalidates it
// without calling the callout. The object waits on its own copy of the
// task's pidfd, so giving the task name back does not disturb it; it never
// gives the name back itself. Any thread may call these.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFRunLoop.h"
#include "platform/mach/MachPort.h"

typedef struct __CFMachPort *CFMachPortRef;

struct CFMachPortContext {
    CFIndex version;
    void *info;
    const void *(*retain)(const void *info);
    void (*release)(const void *info);
    CFStringRef (*copyDescription)(const void *info);
};

// Messages never arrive (nothing is sent to a port): the callout is never
// called.
typedef void (*CFMachPortCallBack)(CFMachPortRef port, void *msg, CFIndex size, void *info);
typedef void (*CFMachPortInvalidationCallBack)(CFMachPortRef port, void *info);

// The object over a live task name (the caller's reference). The context is
// copied; retain and release callbacks are not supported (must be null).
// NULL for a name that is no live task name or when no descriptor is left.
// *shouldFreeInfo (may be null) is true when the context was not kept: an
// existing object was returned, or none.
CFMachPortRef CFMachPortCreateWithPort(CFAllocatorRef allocator, mach_port_t port, CFMachPortCallBack callout,
                                       const CFMachPortContext *context, Boolean *shouldFreeInfo);
mach_port_t CFMachPortGetPort(CFMachPortRef port);
// Sets or (null) clears the invalidation callout.
void CFMachPortSetInvalidationCallBack(CFMachPortRef port, CFMachPortInvalidationCallBack callout);
void CFMachPortInvalidate(CFMachPortRef port);
Boolean CFMachPortIsValid(CFMachPortRef port);
// The caller's reference to the port's one source (made on the first call;
// order is not used). The source polls the process's pidfd: once it is
// readable the port is invalidated on the loop's thread.
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port, CFIndex order);
