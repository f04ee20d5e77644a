#include "platform/objc/NSArray.h"

#include "platform/cf/internal/Misuse.h"

NSArray::~NSArray() {
    for (NSObject *object : m_objects) {
        object->release();
    }
}

NSObject *NSArray::objectAtIndex(NSUInteger index) const {
    if (index >= m_objects.size()) {
        platform::cf::stopOnMisuse("-[NSArray objectAtIndex:]", "index beyond bounds");
    }
    return m_objects[index];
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
