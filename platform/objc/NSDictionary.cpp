/*
 * Finds keys by a linear scan with CFEqual; value lookup and comparison of dictionaries both rest
 * on that scan.
 */
#include "platform/objc/NSDictionary.h"

#include <algorithm>

namespace {

CFTypeRef asCFType(const NSObject *object) { return static_cast<const platform::CFObject *>(object); }

} // namespace

NSDictionary::~NSDictionary() {
    for (auto &[key, value] : m_entries) {
        value->release();
        key->release();
    }
}

NSObject *NSDictionary::objectForKey(const NSObject *key) const {
    const std::size_t index = indexOf(key);
    // An index equal to count() means "not found" and must not be used to read an entry.
    return index == count() ? nullptr : m_entries[index].second;
}

std::size_t NSDictionary::indexOf(const NSObject *key) const {
    if (key == nullptr) {
        return count();
    }
    auto entry = std::find_if(m_entries.begin(), m_entries.end(), [key](const auto &candidate) {
        return CFEqual(asCFType(candidate.first), asCFType(key));
    });
    return static_cast<std::size_t>(entry - m_entries.begin());
}

bool NSDictionary::equals(const CFObject &other) const {
    const auto &theirs = static_cast<const NSDictionary &>(other);
    // Order does not matter, as each key is looked up in the other dictionary. The count test
    // catches entries found only there: without it, {a: 1} would equal {a: 1, b: 2}.
    return count() == theirs.count() && std::all_of(m_entries.begin(), m_entries.end(), [&](const auto &entry) {
               const NSObject *value = theirs.objectForKey(entry.first);
               return value != nullptr && CFEqual(value, entry.second);
           });
}
