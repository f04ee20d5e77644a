// The base library's file-descriptor objects: a descriptor whose readiness
// is reported through a callout on a run loop.
//
// CFFileDescriptorEnableCallBacks arms the read and/or write callout. When
// the loop finds the descriptor ready for what is armed, it disarms that and
// calls the callout once with those types: a callout re-enables to hear
// again. End of file, hang-up and errors count as ready (the next read or
// write reports them). A descriptor has one run-loop source, made on the
// first CFFileDescriptorCreateRunLoopSource (later calls return it again).
// Invalidating the object or its source takes the source off its loop,
// waits for a callout running on another thread (CFRunLoop.h) and closes
// the descriptor when closeOnInvalidate was given; the last release of an
// object invalidates it.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFRunLoop.h"

typedef struct __CFFileDescriptor *CFFileDescriptorRef;
typedef int CFFileDescriptorNativeDescriptor;

enum : CFOptionFlags {
    kCFFileDescriptorReadCallBack = 1UL << 0,
    kCFFileDescriptorWriteCallBack = 1UL << 1,
};

typedef void (*CFFileDescriptorCallBack)(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes, void *info);

struct CFFileDescriptorContext {
    CFIndex version;
    void *info;
    void *(*retain)(void *info);
    void (*release)(void *info);
    CFStringRef (*copyDescription)(void *info);
};

// A new object (the caller's reference); the context is copied, its retain
// called on info now and its release when the object is freed.
CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator, CFFileDescriptorNativeDescriptor descriptor,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext *context);
CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef descriptor);
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes);
void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes);
void CFFileDescriptorInvalidate(CFFileDescriptorRef descriptor);
Boolean CFFileDescriptorIsValid(CFFileDescriptorRef descriptor);
// The caller's reference to the descriptor's source; order is not used.
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator, CFFileDescriptorRef descriptor,
                                                       CFIndex order);
