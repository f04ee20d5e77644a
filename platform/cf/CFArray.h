// The base library's arrays: ordered lists of base-library objects.
//
// A CFArrayRef is the object framework's NSArray and a CFMutableArrayRef its
// NSMutableArray (platform/objc/): either pointer may be used for the other,
// so values are objects of the object framework (strings, numbers, data,
// dates, arrays, dictionaries). An array holds one reference to each value
// for as long as the value is in it (the only callbacks the stand-in knows
// are kCFTypeArrayCallBacks, which retain and release). Create calls return a
// new reference, the caller's. CFArrayRef reads, CFMutableArrayRef also
// changes. Reading one array from several threads at once is safe; changing
// it is not. A null array or value, a value that is no object-framework
// object, an index outside the array or callbacks other than
// kCFTypeArrayCallBacks are programming errors: the process stops with a
// message naming the call.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSMutableArray.h"

typedef const NSArray *CFArrayRef;
typedef NSMutableArray *CFMutableArrayRef;

struct CFArrayCallBacks {
    CFIndex version;
};

extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();
// capacity is a hint and may be 0.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks *callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void *value);
// Puts value at index (0 to the count), moving the later values up.
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void *value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
// A new mutable array with the same values; capacity must be 0.
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
// The array keeps its reference: retain the value to keep it longer.
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
// Whether a value equal to value (CFEqual) lies inside range.
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value);
