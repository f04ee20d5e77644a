// A plug-in whose principal class conforms to ExtensionProtocol and makes an
// extension owned by the instance asked.
#include "tests/plugins/extensions/TestExtension.h"

#include "tessik/base/NSExtension.h"

namespace {

class ConformingPrincipal : public NSExtension {
  public:
    tessik::CExtension *newExtension() override { return new tessik::testing::CTestExtension(this); }
};

} // namespace

extern "C" NSObject *NSPrincipalClass() { return new ConformingPrincipal; }
extern "C" const char NSPrincipalClassConformsToExtensionProtocol = 1;
