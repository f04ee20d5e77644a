/*
 * Keeps the characters as a sorted string without repeats, prepared once in the constructor so
 * that membership is a binary search.
 */
#include "platform/objc/NSCharacterSet.h"

#include "platform/internal/Misuse.h"
#include "platform/objc/NSString.h"

#include <algorithm>

NSCharacterSet::NSCharacterSet(std::u16string members) : m_members(std::move(members)) {
    // std::unique drops only neighbouring repeats, so sorting comes first: "banana" becomes
    // "aaabnn", then "abn".
    std::sort(m_members.begin(), m_members.end());
    m_members.erase(std::unique(m_members.begin(), m_members.end()), m_members.end());
}

NSCharacterSet *NSCharacterSet::characterSetWithCharactersInString(const NSString *string) {
    if (string == nullptr) {
        platform::stopOnMisuse("characterSetWithCharactersInString:", "called with nil");
    }
    return new NSCharacterSet(string->units());
}

bool NSCharacterSet::characterIsMember(UniChar character) const {
    return std::binary_search(m_members.begin(), m_members.end(), static_cast<char16_t>(character));
}
