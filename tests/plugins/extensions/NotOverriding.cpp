// A plug-in whose principal class conforms to ExtensionProtocol but keeps
// NSExtension's newExtension, which makes nothing.
#include "tessik/base/NSExtension.h"

namespace {

class NotOverridingPrincipal : public NSExtension {};

} // namespace

extern "C" NSObject *NSPrincipalClass() { return new NotOverridingPrincipal; }
extern "C" const char NSPrincipalClassConformsToExtensionProtocol = 1;
