// The extension the test plug-ins make, as the extension tests see it: it
// tells which principal-class instance made it.
#pragma once

#include "tessik/base/CExtension.h"

class NSExtension;

namespace tessik::testing {

class CTestExtension : public CExtension {
  public:
    explicit CTestExtension(NSExtension *owner) : CExtension(owner) {}

    NSExtension *owner() const { return m_owner; }
};

} // namespace tessik::testing
