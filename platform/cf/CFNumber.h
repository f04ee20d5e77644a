// The base library's numbers and Booleans.
//
// A CFNumberRef is the object framework's NSNumber and a CFBooleanRef one
// made with numberWithBool (platform/objc/NSNumber.h): either pointer may be
// used for the other. As in the object framework, a Boolean is a number: it
// has the numbers' type identifier (CFBooleanGetTypeID is
// CFNumberGetTypeID), kCFBooleanTrue equals the number 1, and
// CFBooleanGetValue reads any number as true when it is not zero. Create calls
// return a new reference, the caller's; kCFBooleanTrue and kCFBooleanFalse
// live as long as the process. A null number or value pointer, or a type
// code not listed below, is a programming error: the process stops with a
// message naming the call.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSNumber.h"

typedef const NSNumber *CFNumberRef;
typedef const NSNumber *CFBooleanRef;

typedef CFIndex CFNumberType;

enum : CFNumberType {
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
CFTypeID CFBooleanGetTypeID();
// A number holding the value valuePtr points to, read as theType.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void *valuePtr);
// Writes the value as theType; false when it had to be cut or rounded to fit.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);
// Whether the number holds a double rather than an integer.
Boolean CFNumberIsFloatType(CFNumberRef number);
Boolean CFBooleanGetValue(CFBooleanRef boolean);
