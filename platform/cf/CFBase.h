// The base object library's core: reference-counted types and the scalar
// types its calls take.
//
// Every object of the library is a CFTypeRef: CFRetain adds a reference,
// CFRelease drops one and frees the object with the last. Counting is atomic,
// so any thread may retain and release any object. Allocator arguments are
// accepted and ignored: memory always comes from the C++ allocator.
#pragma once

#include <cstdint>

typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef uint8_t Boolean;
typedef int32_t OSStatus;
typedef int16_t OSErr;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef uint16_t UniChar;
typedef uint32_t FourCharCode;
typedef uint32_t OSType;

enum { noErr = 0 };

struct CFRange {
    CFIndex location;
    CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum : CFIndex { kCFNotFound = -1 };

enum CFComparisonResult : CFIndex { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFAllocatorRef kCFAllocatorNull;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef object);
// Writes the object's description (a string's own text, unchanged, with no
// line end added) on the standard error stream; "(null)" for null.
void CFShow(CFTypeRef object);
