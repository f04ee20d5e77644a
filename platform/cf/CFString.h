// The base library's strings: immutable and mutable texts of UTF-16 units.
//
// A CFStringRef is the same object as the object framework's NSString
// (platform/objc/NSString.h), a CFMutableStringRef the same as an
// NSMutableString: either pointer may be used where the other is expected.
// Create and Copy calls return a new reference, the caller's (CFRelease).
//
// Encodings: kCFStringEncodingMacRoman (0), kCFStringEncodingUTF8 and
// kCFStringEncodingUnicode (UTF-16: big-endian, or in the order a leading
// byte-order mark names where external representations are read). Any other
// number fails the conversion: a null result or false. The system encoding
// is Mac Roman on every host, so results never depend on the locale.
//
// Every string keeps its UTF-8 form from the moment it is made or changed,
// so CFStringGetCStringPtr answers without converting: for UTF-8 whenever
// the text has a UTF-8 form (it lacks one only with an unpaired surrogate),
// for Mac Roman only when the text is pure ASCII. The pointer stays valid
// while the string lives and, for a mutable string, until it next changes.
//
// Immutable strings may be read from any number of threads at once. Passing
// NULL for a string, or an index or range outside the text, is a programming
// error: the process stops with a message naming the call, as on the platform.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSMutableString.h"

#include <cstdarg>

typedef const NSString *CFStringRef;
typedef NSMutableString *CFMutableStringRef;

typedef UInt32 CFStringEncoding;

enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingUnicode = 0x0100,
    kCFStringEncodingUTF8 = 0x08000100,
};

typedef CFOptionFlags CFStringCompareFlags;

enum : CFStringCompareFlags {
    kCFCompareCaseInsensitive = 1,
};

CFTypeID CFStringGetTypeID();
CFStringEncoding CFStringGetSystemEncoding();
// The most bytes `length` UTF-16 units can take in the encoding, without a
// terminator; kCFNotFound for an encoding the stand-in does not know.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// Null when the bytes do not decode in the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char *cString, CFStringEncoding encoding);
// An external representation may begin with a byte-order mark, which is
// honoured and dropped; otherwise the bytes are decoded as they stand.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex byteCount,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar *characters, CFIndex count);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef allocator, CFStringRef string, CFRange range);
CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef string);
// A mutable string that may hold at most maxLength units (0: no limit);
// growing past the limit is a programming error.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef allocator, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef allocator, CFIndex maxLength, CFStringRef string);

void CFStringAppend(CFMutableStringRef string, CFStringRef appended);

CFTypeID CFStringGetTypeID();
CFIndex CFStringGetLength(CFStringRef string);
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar *buffer);
const char *CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
// Writes the text and a terminating zero; false when it does not fit in
// bufferSize bytes or has no form in the encoding (the buffer is then left
// holding an empty C string when bufferSize allows).
Boolean CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);

// Compares UTF-16 units exactly, or their simple case foldings with
// kCFCompareCaseInsensitive.
CFComparisonResult CFStringCompare(CFStringRef first, CFStringRef second, CFStringCompareFlags options);
// Finds the first occurrence of `sought` inside range (an empty `sought`
// is never found); *result, when given, receives its range.
Boolean CFStringFindWithOptions(CFStringRef string, CFStringRef sought, CFRange range, CFStringCompareFlags options,
                                CFRange *result);

// Formats as printf does, always in the C locale, and adds %@ (the text of
// any base-library or object-framework object, "(null)" for null); "%qd" and
// "%qu" are 64-bit. %s takes UTF-8 text ("(null)" for null). Format options
// are not supported: pass null. Returns null for a format it cannot follow
// (an unknown conversion, %n, positional arguments) or text that is not UTF-8.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef allocator, CFTypeRef formatOptions, CFStringRef format,
                                                 va_list arguments);

// The decimal number at the start of the text (after white space), in the
// C locale; 0 when there is none. Integers beyond 32 bits saturate.
SInt32 CFStringGetIntValue(CFStringRef string);
double CFStringGetDoubleValue(CFStringRef string);
