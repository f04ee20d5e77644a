// A plug-in whose principal class would make an extension but does not mark
// itself as conforming to ExtensionProtocol.
#include "tests/plugins/extensions/TestExtension.h"

#include "tessik/base/NSExtension.h"

namespace {

class NotConformingPrincipal : public NSExtension {
  public:
    tessik::CExtension *newExtension() override { return new tessik::testing::CTestExtension(this); }
};

} // namespace

extern "C" NSObject *NSPrincipalClass() { return new NotConformingPrincipal; }
