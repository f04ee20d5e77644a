/*
 * Ties an open component to the lifetime of its holder: whichever instance is held at destruction
 * or replaced by another is closed exactly once.
 */
#include "tessik/base/CComponentInstance.h"

#include "tessik/base/Guards.h"

namespace tessik {

CComponentInstance::CComponentInstance(OSType componentType, OSType componentSubType)
    : m_ci(OpenDefaultComponent(componentType, componentSubType)) {
    throwIfNull(m_ci, "m_ci");
}

CComponentInstance::~CComponentInstance() {
    if (m_ci != nullptr) {
        CloseComponent(m_ci);
    }
}

ComponentInstance CComponentInstance::getComponentInstance() const {
    throwIfNull(this, "this");
    return m_ci;
}

void CComponentInstance::setComponentInstance(ComponentInstance ci) {
    throwIfNull(this, "this");
    // Without this test, setting the held instance again would close it while m_ci still pointed
    // to it.
    if (ci == m_ci) {
        return;
    }
    ComponentInstance old = m_ci;
    m_ci = ci;
    if (old != nullptr) {
        CloseComponent(old);
    }
}

} // namespace tessik
