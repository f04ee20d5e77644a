/*
 * Bounds-checked access, copying, comparison and printing for the read-only array; comparing and
 * printing call back into each element, so arrays inside arrays are handled by recursion.
 */
#include "platform/objc/NSArray.h"

#include "platform/internal/Misuse.h"
#include "platform/objc/NSMutableArray.h"

#include <algorithm>

NSArray::~NSArray() {
    for (NSObject *object : m_objects) {
        object->release();
    }
}

NSObject *NSArray::objectAtIndex(NSUInteger index) const {
    if (index >= m_objects.size()) {
        platform::stopOnMisuse("-[NSArray objectAtIndex:]", "index beyond bounds");
    }
    return m_objects[index];
}

NSMutableArray *NSArray::mutableCopy() const {
    // The copy is shallow: both arrays point at the same objects, so a change to an element shows
    // in both.
    NSMutableArray *copy = NSMutableArray::array();
    for (NSObject *object : m_objects) {
        copy->addObject(object);
    }
    return copy;
}

bool NSArray::equals(const CFObject &other) const {
    // The cast is unchecked, so other must be an array.
    const auto &theirs = static_cast<const NSArray &>(other).m_objects;
    // Given both ends, std::equal returns false for different lengths instead of reading past the
    // shorter array.
    return std::equal(m_objects.begin(), m_objects.end(), theirs.begin(), theirs.end(),
                      [](const NSObject *a, const NSObject *b) { return CFEqual(a, b) != 0; });
}

std::string NSArray::description() const {
    if (m_objects.empty()) {
        return "()";
    }
    std::string text = "(\n";
    for (size_t i = 0; i < m_objects.size(); ++i) {
        text += "    " + m_objects[i]->description() + (i + 1 < m_objects.size() ? ",\n" : "\n");
    }
    return text + ")";
}
