#include "platform/cf/CFArray.h"

#include "platform/cf/internal/Array.h"
#include "platform/cf/internal/Misuse.h"

#include <algorithm>

using platform::cf::Array;
using platform::cf::object;
using platform::cf::stopOnMisuse;

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

namespace {

const Array &checked(CFArrayRef array, const char *call) {
    if (array == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *array;
}

const platform::cf::CFObject &checkedValue(const void *value, const char *call) {
    if (value == nullptr) {
        stopOnMisuse(call, "called with a NULL value");
    }
    return *object(value);
}

} // namespace

Array::~Array() {
    for (const CFObject *value : m_values) {
        value->release();
    }
}

bool Array::equals(const CFObject &other) const {
    const auto &theirs = static_cast<const Array &>(other).m_values;
    return std::equal(m_values.begin(), m_values.end(), theirs.begin(), theirs.end(),
                      [](const CFObject *a, const CFObject *b) { return CFEqual(a, b) != 0; });
}

void Array::append(const CFObject &value) {
    m_values.push_back(&value);
    value.retain();
}

CFTypeID CFArrayGetTypeID() { return platform::cf::kArrayTypeID; }

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *callBacks) {
    if (callBacks != &kCFTypeArrayCallBacks) {
        stopOnMisuse("CFArrayCreateMutable", "called without kCFTypeArrayCallBacks");
    }
    if (capacity < 0) {
        stopOnMisuse("CFArrayCreateMutable", "called with a negative capacity");
    }
    return new Array;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void *value) {
    const auto &appended = checkedValue(value, "CFArrayAppendValue");
    if (array == nullptr) {
        stopOnMisuse("CFArrayAppendValue", "called with NULL");
    }
    array->append(appended);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    return static_cast<CFIndex>(checked(array, "CFArrayGetCount").values().size());
}

const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const auto &values = checked(array, "CFArrayGetValueAtIndex").values();
    if (index < 0 || static_cast<size_t>(index) >= values.size()) {
        stopOnMisuse("CFArrayGetValueAtIndex", "called with an index outside the array");
    }
    return values[static_cast<size_t>(index)];
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value) {
    const auto &values = checked(array, "CFArrayContainsValue").values();
    const auto &sought = checkedValue(value, "CFArrayContainsValue");
    if (range.location < 0 || range.length < 0 || static_cast<size_t>(range.location + range.length) > values.size()) {
        stopOnMisuse("CFArrayContainsValue", "called with a range outside the array");
    }
    const auto first = values.begin() + range.location;
    return std::any_of(first, first + range.length, [&](const auto *candidate) { return CFEqual(candidate, &sought); });
}
