#include "platform/objc/NSMutableDictionary.h"

void NSMutableDictionary::setObject(NSObject *object, NSObject *key) {
    const std::size_t index = indexOf(key);
    if (index == count()) {
        m_entries.emplace_back(key, object);
        key->retain();
        object->retain();
        return;
    }
    object->retain();
    m_entries[index].second->release();
    m_entries[index].second = object;
}
