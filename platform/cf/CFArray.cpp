/*
 * Puts the C-style array calls on top of NSArray and NSMutableArray, which do the storing and
 * counting. The calls that take an array pass it through checked, values through checkedValue and
 * indexes through checkedIndex before the array is touched. A failed check ends in stopOnMisuse
 * with the name of the public call, so the code after a check relies on it having passed.
 */
#include "platform/cf/CFArray.h"

#include "platform/internal/Misuse.h"

#include <algorithm>

using platform::object;
using platform::stopOnMisuse;

// Recognised by its address: CFArrayCreateMutable compares pointers and never reads the contents,
// so a copy of this struct is refused.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

namespace {

const NSArray &checked(CFArrayRef array, const char *call) {
    if (array == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *array;
}

// The object-framework object behind a value.
NSObject *checkedValue(const void *value, const char *call) {
    if (value == nullptr) {
        stopOnMisuse(call, "called with a NULL value");
    }
    // The cast is checked at run time because not every library object can be held: a CFBundle,
    // for one, derives from CFObject directly and is refused here.
    const auto *found = dynamic_cast<const NSObject *>(object(value));
    if (found == nullptr) {
        stopOnMisuse(call, "called with a value that is no object-framework object");
    }
    // Counting is the only change an array makes to what it holds.
    return const_cast<NSObject *>(found);
}

// The limit itself is allowed: insertion passes the count, so that a value can go at the end,
// while reading and removal pass the count less one. The sign is tested before the cast, which
// would turn a negative index into a huge one.
NSUInteger checkedIndex(CFIndex index, NSUInteger limit, const char *call) {
    if (index < 0 || static_cast<NSUInteger>(index) > limit) {
        stopOnMisuse(call, "called with an index outside the array");
    }
    return static_cast<NSUInteger>(index);
}

} // namespace

CFTypeID CFArrayGetTypeID() { return platform::kArrayTypeID; }

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *callBacks) {
    if (callBacks != &kCFTypeArrayCallBacks) {
        stopOnMisuse("CFArrayCreateMutable", "called without kCFTypeArrayCallBacks");
    }
    // The capacity is only checked, not passed on, so the array grows as needed whatever figure
    // was given.
    if (capacity < 0) {
        stopOnMisuse("CFArrayCreateMutable", "called with a negative capacity");
    }
    return NSMutableArray::array();
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef array) {
    if (capacity != 0) {
        stopOnMisuse("CFArrayCreateMutableCopy", "called with a capacity limit");
    }
    return checked(array, "CFArrayCreateMutableCopy").mutableCopy();
}

void CFArrayAppendValue(CFMutableArrayRef array, const void *value) {
    NSObject *appended = checkedValue(value, "CFArrayAppendValue");
    // Called only for its null check; the const reference it returns is of no use for a change.
    checked(array, "CFArrayAppendValue");
    array->addObject(appended);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void *value) {
    NSObject *inserted = checkedValue(value, "CFArrayInsertValueAtIndex");
    const NSUInteger at =
        checkedIndex(index, checked(array, "CFArrayInsertValueAtIndex").count(), "CFArrayInsertValueAtIndex");
    array->insertObjectAtIndex(inserted, at);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index) {
    const NSUInteger count = checked(array, "CFArrayRemoveValueAtIndex").count();
    // An empty array must be caught first: the count is unsigned, so count - 1 would wrap and let
    // every index through.
    if (count == 0) {
        stopOnMisuse("CFArrayRemoveValueAtIndex", "called with an index outside the array");
    }
    array->removeObjectAtIndex(checkedIndex(index, count - 1, "CFArrayRemoveValueAtIndex"));
}

CFIndex CFArrayGetCount(CFArrayRef array) { return static_cast<CFIndex>(checked(array, "CFArrayGetCount").count()); }

const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const auto &values = checked(array, "CFArrayGetValueAtIndex").objects();
    // Same guard as in removal, since size() - 1 would wrap for an empty array.
    if (values.empty()) {
        stopOnMisuse("CFArrayGetValueAtIndex", "called with an index outside the array");
    }
    return values[checkedIndex(index, values.size() - 1, "CFArrayGetValueAtIndex")];
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value) {
    const auto &values = checked(array, "CFArrayContainsValue").objects();
    const NSObject *sought = checkedValue(value, "CFArrayContainsValue");
    // The end of the range may equal the size. With three values, location 1 and length 2 reach 3
    // and pass, while location 2 and length 2 reach 4 and stop the process. Location 3 with length
    // 0 is an empty range and answers false.
    if (range.location < 0 || range.length < 0 || static_cast<size_t>(range.location + range.length) > values.size()) {
        stopOnMisuse("CFArrayContainsValue", "called with a range outside the array");
    }
    const auto first = values.begin() + range.location;
    // The search ends at the first match, and equality is by content, so a different object with
    // an equal value also counts.
    return std::any_of(first, first + range.length,
                       [&](const NSObject *candidate) { return CFEqual(candidate, sought); });
}
