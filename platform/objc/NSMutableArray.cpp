#include "platform/objc/NSMutableArray.h"

#include "platform/cf/internal/Misuse.h"

NSMutableArray *NSMutableArray::array() { return new NSMutableArray; }

void NSMutableArray::addObject(NSObject *object) {
    if (object == nullptr) {
        platform::cf::stopOnMisuse("-[NSMutableArray addObject:]", "object cannot be nil");
    }
    m_objects.push_back(object->retain());
}
