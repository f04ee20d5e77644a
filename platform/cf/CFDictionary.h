// The base library's dictionaries: values stored under keys.
//
// A CFDictionaryRef is the object framework's NSDictionary and a
// CFMutableDictionaryRef its NSMutableDictionary (platform/objc/): either
// pointer may be used for the other. Keys and values are therefore objects
// of the object framework (strings, numbers, Booleans, data, dates, arrays,
// dictionaries); keys are matched by CFEqual. The dictionary holds one
// reference to each key and value (the only callbacks the stand-in knows are
// kCFTypeDictionaryKeyCallBacks and kCFTypeDictionaryValueCallBacks). Entries keep the order in which they
// were first set, and CFDictionaryGetKeysAndValues hands them out in it.
// Create calls return a new reference, the caller's. A null dictionary, key
// or value, a key or value that is no object-framework object, or other
// callbacks are programming errors: the process stops with a message.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSMutableDictionary.h"

typedef const NSDictionary *CFDictionaryRef;
typedef NSMutableDictionary *CFMutableDictionaryRef;

struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};

extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeID CFDictionaryGetTypeID();
// capacity is a hint and may be 0.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks);
// A new mutable dictionary with the same entries in the same order;
// capacity must be 0.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef dictionary);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value under a key equal to key, or null. The dictionary keeps its
// reference.
const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key);
// Stores value under key; an entry with an equal key gets the new value.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void *key, const void *value);
// Fills keys and values (either may be null), each with room for
// CFDictionaryGetCount entries, in the dictionary's order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys, const void **values);
