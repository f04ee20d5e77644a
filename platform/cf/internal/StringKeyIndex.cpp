/*
 * Files each pair under its key's hash; a lookup then compares keys within that one hash group, so
 * a collision costs an extra compare and not a wrong value.
 */
#include "platform/cf/internal/StringKeyIndex.h"

#include "platform/internal/CFObject.h"

namespace platform::cf {

StringKeyIndex::StringKeyIndex(CFDictionaryRef dictionary) {
    if (dictionary == nullptr) {
        return;
    }
    m_entries.reserve(dictionary->count());
    for (const auto &[key, value] : dictionary->entries()) {
        add(static_cast<const CFObject *>(key), static_cast<const CFObject *>(value));
    }
}

// Unequal keys can share a hash, so this is a multimap: a plain map would drop the second one.
void StringKeyIndex::add(CFTypeRef key, CFTypeRef value) { m_entries.emplace(CFHash(key), std::pair(key, value)); }

CFTypeRef StringKeyIndex::find(CFTypeRef key) const {
    auto [entry, end] = m_entries.equal_range(CFHash(key));
    for (; entry != end; ++entry) {
        if (CFEqual(entry->second.first, key)) {
            return entry->second.second;
        }
    }
    return nullptr;
}

} // namespace platform::cf
