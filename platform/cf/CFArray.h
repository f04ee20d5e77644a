// The base library's arrays: ordered lists of base-library objects.
//
// An array holds one reference to each value for as long as the value is in
// it (the only callbacks the stand-in knows are kCFTypeArrayCallBacks, which
// retain and release). Create calls return a new reference, the caller's.
// CFArrayRef reads, CFMutableArrayRef also appends. Reading one array from
// several threads at once is safe; changing it is not. A null array or
// value, an index outside the array or callbacks other than
// kCFTypeArrayCallBacks are programming errors: the process stops with a
// message naming the call.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::cf {
class Array;
}

typedef const platform::cf::Array *CFArrayRef;
typedef platform::cf::Array *CFMutableArrayRef;

struct CFArrayCallBacks {
    CFIndex version;
};

extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();
// capacity is a hint and may be 0.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks *callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void *value);
CFIndex CFArrayGetCount(CFArrayRef array);
// The array keeps its reference: retain the value to keep it longer.
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
// Whether a value equal to value (CFEqual) lies inside range.
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value);
