/*
 * Passes each operation to the owning NSUIExtension, so the behaviour lies in that object's
 * overrides. Every call first goes through the private owner(), which checks the pointer and
 * restores its concrete type.
 */
#include "tessik/base/CUIExtension.h"

#include "tessik/base/Guards.h"
#include "tessik/base/NSUIExtension.h"

namespace tessik {

CUIExtension::CUIExtension(NSUIExtension *owner) : CExtension(owner) {}

CUIExtension::~CUIExtension() = default;

NSUIExtension *CUIExtension::owner() {
    // Checked before m_owner, since reading a member needs a valid object.
    throwIfNull(this, "this");
    throwIfNull(m_owner, "m_owner");
    // Only the constructor sets the owner, and it takes an NSUIExtension.
    return static_cast<NSUIExtension *>(m_owner);
}

bool CUIExtension::installIntoView(NSView *view) { return owner()->installIntoView(view); }

NSView *CUIExtension::view() { return owner()->view(); }

void CUIExtension::start() { owner()->start(); }

void CUIExtension::stop() { owner()->stop(); }

} // namespace tessik
