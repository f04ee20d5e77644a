// An index of string keys and their values, for the XML tree's attribute
// dictionaries: each lookup and addition takes constant expected time, so an
// element's n attributes cost n, not n squared. Keys are matched as
// CFDictionaryGetValue matches them (CFEqual), found through CFHash; only
// strings have a hash that agrees with their equality, so the index is for
// dictionaries keyed by strings. It holds no references: the dictionary it
// was built from, or the keys and values added, must outlive it.
#pragma once

#include "platform/cf/CFDictionary.h"

#include <unordered_map>

namespace platform::cf {

class StringKeyIndex {
  public:
    StringKeyIndex() = default;
    // Indexes every entry of the dictionary (null: none).
    explicit StringKeyIndex(CFDictionaryRef dictionary);

    // Adds a key that no indexed key equals, with its value.
    void add(CFTypeRef key, CFTypeRef value);
    // The value under a key equal to key, or null.
    CFTypeRef find(CFTypeRef key) const;

  private:
    std::unordered_multimap<CFHashCode, std::pair<CFTypeRef, CFTypeRef>> m_entries;
};

} // namespace platform::cf
