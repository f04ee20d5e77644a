// The base library's absolute time: seconds, as a double, counted from
// 2001-01-01 00:00:00 GMT on the system's wall clock. It may jump when the
// clock is set; the run loop measures its waits on a monotonic clock.
//
// A CFDateRef is an immutable object holding one absolute time (an object of
// the object framework too, so dictionaries hold it). CFDateCreate returns a
// new reference, the caller's; a null date is a programming error: the
// process stops with a message naming the call.
#pragma once

#include "platform/cf/CFBase.h"

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

// Seconds from 1970-01-01 00:00:00 GMT to the reference date.
extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

typedef const struct __CFDate *CFDateRef;

CFTypeID CFDateGetTypeID();
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
