/*
 * Takes a reference to a non-null owner on construction and gives it back on destruction.
 */
#include "tessik/base/CExtension.h"

#include "tessik/base/NSExtension.h"

namespace tessik {

CExtension::CExtension(NSExtension *owner) : m_owner(owner) {
    if (m_owner != nullptr) {
        m_owner->retain();
    }
}

CExtension::~CExtension() {
    if (m_owner != nullptr) {
        m_owner->release();
    }
}

} // namespace tessik
