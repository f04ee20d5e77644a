/*
 * Stores typed values by key and converts them on the way out. The text and number lookups all
 * pass through lookup, which uses find and so never adds an entry for a missing key.
 */
#include "tessik/base/CDataValueMap.h"

#include "platform/objc/NSString.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"

namespace tessik {

CDataValueMap::~CDataValueMap() = default;

CDataValueRef CDataValueMap::lookup(std::string key) const {
    const auto entry = m_map.find(key);
    return entry == m_map.end() ? CDataValueRef() : entry->second;
}

CStringRef CDataValueMap::lookupString(std::string key) const {
    const CDataValueRef value = lookup(std::move(key));
    return value.isNull() ? CStringRef() : CStringRef(value->toString());
}

CNumberRef CDataValueMap::lookupNumber(std::string key) const {
    // dynamic_cast turns a null pointer into null, so an absent key, a stored null and a value of
    // another type all give a null reference.
    return CNumberRef(dynamic_cast<CNumber *>(lookup(std::move(key)).get()));
}

CStringRef CDataValueMap::lookupNSString(const NSString *key) const {
    const CStringRef text = CSTR(static_cast<CFStringRef>(key));
    // A null key fails as a call on a null string does.
    throwIfNull(text.get(), "this");
    return lookupString(text->getCharPtr());
}

void CDataValueMap::insert(std::string key, const CDataValueRef &value) { m_map.emplace(std::move(key), value); }

} // namespace tessik
