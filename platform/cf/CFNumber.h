// The base library's numbers. A CFNumberRef is the object framework's
// NSNumber (platform/objc/NSNumber.h): either pointer may be used for the
// other. The stand-in knows the one type its callers use, signed 64-bit.
//
// CFNumberCreate returns a new reference, the caller's. A null number or
// value pointer, an object that is no number, or another type is a
// programming error: the process stops with a message.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSNumber.h"

typedef const NSNumber *CFNumberRef;
typedef CFIndex CFNumberType;

enum : CFNumberType { kCFNumberSInt64Type = 4 };

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void *valuePtr);
// Stores the number's value as the type asks; true, as the value is exact.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr);
