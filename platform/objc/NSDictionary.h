// The object framework's dictionaries: objects stored under keys.
//
// Keys are matched by CFEqual (an equal key, not only the same object,
// finds an entry). A dictionary holds one reference to each key and value
// and drops them when it is destroyed; keys are retained, not copied, so a
// key must not change while it is in a dictionary. Entries keep the order in
// which they were first set. Lookups are linear: dictionaries here hold a
// handful of entries (an exception's user information).
// NSMutableDictionary (NSMutableDictionary.h) is the one that can be filled.
// An NSDictionary is also the base library's CFDictionary
// (platform/cf/CFDictionary.h): either pointer may be used for the other.
#pragma once

#include "platform/objc/NSObject.h"

#include <cstddef>
#include <utility>
#include <vector>

class NSDictionary : public NSObject {
  public:
    ~NSDictionary() override;

    std::size_t count() const { return m_entries.size(); }
    // The value stored under a key equal to key, or null (also for a null
    // key). The dictionary keeps its reference: retain the value to keep it
    // longer than the dictionary.
    NSObject *objectForKey(const NSObject *key) const;

    // The stand-in's own access, for the base library's dictionary calls:
    // the entries as (key, value), in the order they were first set.
    const std::vector<std::pair<NSObject *, NSObject *>> &entries() const { return m_entries; }

    CFTypeID typeID() const override { return platform::kDictionaryTypeID; }
    // The same number of entries, and under each key an equal value (CFEqual).
    bool equals(const CFObject &other) const override;

  protected:
    NSDictionary() = default;

    // The index of the entry whose key equals key, or count().
    std::size_t indexOf(const NSObject *key) const;

    std::vector<std::pair<NSObject *, NSObject *>> m_entries;
};
