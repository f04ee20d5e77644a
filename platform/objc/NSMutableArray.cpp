/*
 * Edits the inherited m_objects vector while holding one reference for each stored entry.
 * Appending is insertion at the end, so both go through the same checks.
 */
#include "platform/objc/NSMutableArray.h"

#include "platform/internal/Misuse.h"

using platform::stopOnMisuse;

NSMutableArray *NSMutableArray::array() { return new NSMutableArray; }

void NSMutableArray::addObject(NSObject *object) { insertObjectAtIndex(object, m_objects.size()); }

void NSMutableArray::insertObjectAtIndex(NSObject *object, NSUInteger index) {
    if (object == nullptr) {
        stopOnMisuse("-[NSMutableArray insertObject:atIndex:]", "object cannot be nil");
    }
    if (index > m_objects.size()) {
        stopOnMisuse("-[NSMutableArray insertObject:atIndex:]", "index beyond bounds");
    }
    // An index equal to the size gives the end position, which appends.
    m_objects.insert(m_objects.begin() + static_cast<std::ptrdiff_t>(index), object->retain());
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index) {
    if (index >= m_objects.size()) {
        stopOnMisuse("-[NSMutableArray removeObjectAtIndex:]", "index beyond bounds");
    }
    NSObject *removed = m_objects[index];
    m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
    // Released after the erase, since this may delete the object.
    removed->release();
}
