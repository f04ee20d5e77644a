// The base library's numbers and Booleans.
//
// A CFNumberRef and a CFBooleanRef are the object framework's NSNumber
// (platform/objc/NSNumber.h): a number holds a 64-bit integer or a double, a
// Boolean is one of the two shared objects kCFBooleanTrue and kCFBooleanFalse
// (of their own type, never equal to a number), which live for the whole
// process. Numbers are immutable and may be read from
// any thread. CFNumberCreate returns a new reference, the caller's. A null
// object, a null value pointer or a number type outside those below is a
// programming error: the process stops with a message naming the call.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSNumber.h"

typedef const NSNumber *CFNumberRef;
typedef const NSNumber *CFBooleanRef;

// The C types a number is made from and read into.
enum CFNumberType : CFIndex {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
    kCFNumberIntType = 9,
    kCFNumberLongLongType = 11,
    kCFNumberDoubleType = 13,
};

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFNumberGetTypeID();
// A new number of the value of the given type at valuePtr.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void *valuePtr);
// Stores the number as the given type at valuePtr. True when the stored value
// is exact; false when it is not (a fraction dropped, or a value outside the
// type's range, which is stored saturated).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);
// Whether the number holds a double rather than an integer.
Boolean CFNumberIsFloatType(CFNumberRef number);

CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);
