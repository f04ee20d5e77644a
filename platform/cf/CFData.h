// The base library's data: an immutable block of bytes.
//
// CFDataCreate copies the bytes it is given; the object keeps them for its
// life, so CFDataGetBytePtr stays valid while the caller holds a reference.
// CFDataCreateWithBytesNoCopy reads the caller's bytes where they are: they
// must stay unchanged for as long as the data lives, and the data never
// frees them (the stand-in takes kCFAllocatorNull as the deallocator).
// Create calls return a new reference, the caller's (CFRelease). Data may be
// read from any number of threads at once. A null data object, a negative
// length or a null byte pointer with a positive length is a programming
// error: the process stops with a message naming the call.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::cf {
class Data;
}

typedef const platform::cf::Data *CFDataRef;

CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length);
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator);
CFIndex CFDataGetLength(CFDataRef data);
// Never null, also for empty data.
const UInt8 *CFDataGetBytePtr(CFDataRef data);
