/*
 * Offers a C interface over the object framework's dictionaries, turning untyped pointers into
 * checked objects before they reach the container. Reads and changes go straight to the dictionary
 * object, so no state is kept here. Misuse ends the process, which is why the code after a check
 * relies on its result without an error path.
 */
#include "platform/cf/CFDictionary.h"

#include "platform/internal/Misuse.h"
#include "platform/objc/NSMutableDictionary.h"

using platform::object;
using platform::stopOnMisuse;

// These two serve as markers: creation compares their addresses and does not read their contents.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

const NSDictionary &checked(CFDictionaryRef dictionary, const char *call) {
    if (dictionary == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *dictionary;
}

// The object-framework object behind a key or value.
NSObject *checkedObject(const void *ref, const char *call) {
    if (ref == nullptr) {
        stopOnMisuse(call, "called with a NULL key or value");
    }
    // The pointer must already refer to a platform object; the cast then tells apart the kinds. A
    // date derives from NSObject and passes, while a file-descriptor object derives from CFObject
    // alone and stops the process.
    const auto *found = dynamic_cast<const NSObject *>(object(ref));
    if (found == nullptr) {
        stopOnMisuse(call, "called with a key or value that is no object-framework object");
    }
    // Counting is the only change a dictionary makes to what it stores.
    return const_cast<NSObject *>(found);
}

} // namespace

CFTypeID CFDictionaryGetTypeID() { return platform::kDictionaryTypeID; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks) {
    // A null pointer or a caller's own copy of the struct is refused too, since only the address
    // counts.
    if (keyCallBacks != &kCFTypeDictionaryKeyCallBacks || valueCallBacks != &kCFTypeDictionaryValueCallBacks) {
        stopOnMisuse("CFDictionaryCreateMutable", "called without the CFType callbacks");
    }
    if (capacity < 0) {
        stopOnMisuse("CFDictionaryCreateMutable", "called with a negative capacity");
    }
    return new NSMutableDictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef dictionary) {
    if (capacity != 0) {
        stopOnMisuse("CFDictionaryCreateMutableCopy", "called with a capacity limit");
    }
    auto *copy = new NSMutableDictionary;
    // The copy is shallow: both dictionaries share the same key and value objects. Walking the
    // entries in order and setting each once in an empty dictionary preserves their order. Note
    // that setObject takes the value first.
    for (const auto &[key, value] : checked(dictionary, "CFDictionaryCreateMutableCopy").entries()) {
        copy->setObject(value, key);
    }
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    return static_cast<CFIndex>(checked(dictionary, "CFDictionaryGetCount").count());
}

const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key) {
    const auto &entries = checked(dictionary, "CFDictionaryGetValue");
    return entries.objectForKey(checkedObject(key, "CFDictionaryGetValue"));
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void *key, const void *value) {
    // All three arguments are checked before the dictionary is touched, so a refused call stores
    // nothing.
    NSObject *keyObject = checkedObject(key, "CFDictionarySetValue");
    NSObject *valueObject = checkedObject(value, "CFDictionarySetValue");
    if (dictionary == nullptr) {
        stopOnMisuse("CFDictionarySetValue", "called with NULL");
    }
    dictionary->setObject(valueObject, keyObject);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys, const void **values) {
    const auto &entries = checked(dictionary, "CFDictionaryGetKeysAndValues").entries();
    // Slot n of both arrays comes from the same entry. No reference is added here, so the pointers
    // depend on those the dictionary holds.
    for (size_t index = 0; index < entries.size(); ++index) {
        if (keys != nullptr) {
            keys[index] = static_cast<const platform::CFObject *>(entries[index].first);
        }
        if (values != nullptr) {
            values[index] = static_cast<const platform::CFObject *>(entries[index].second);
        }
    }
}
