/*
 * Fills the inherited list of key and value pairs, where an index equal to count() means that no
 * equal key was found.
 */
#include "platform/objc/NSMutableDictionary.h"

#include "platform/objc/NSException.h"

void NSMutableDictionary::setObject(NSObject *object, NSObject *key) {
    if (object == nullptr || key == nullptr) {
        NSException::raise(NSInvalidArgumentException, "setObject: object or key is nil");
    }
    const std::size_t index = indexOf(key);
    if (index == count()) {
        addObjectForNewKey(object, key);
        return;
    }
    // Retaining first keeps an object alive when it replaces itself.
    object->retain();
    m_entries[index].second->release();
    m_entries[index].second = object;
}

void NSMutableDictionary::addObjectForNewKey(NSObject *object, NSObject *key) {
    m_entries.emplace_back(key, object);
    key->retain();
    object->retain();
}
