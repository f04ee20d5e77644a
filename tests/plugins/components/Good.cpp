// A component file's code whose main routine registers one component.
#include "tests/plugins/components/TestComponent.h"

#include "platform/movies/ComponentCalls.h"

namespace {

namespace test = tessik::testing::components;

// Opening and closing need no work, as the component keeps no storage. Requests other than these
// and the version are refused.
ComponentResult entry(ComponentParameters *params, Handle /*storage*/) {
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
        return noErr;
    case kComponentVersionSelect:
        return test::kVersion;
    default:
        return badComponentSelector;
    }
}

} // namespace

extern "C" OSErr TervoComponentFileMain() {
    // The two zeros leave the flags and their mask unset. A null result from RegisterComponent is
    // turned into paramErr, so the caller learns that nothing was registered.
    const ComponentDescription description{test::kType, test::kSubType, test::kManufacturer, 0, 0};
    return RegisterComponent(&description, entry, 0, nullptr, nullptr, nullptr) != nullptr ? OSErr(noErr)
                                                                                           : OSErr(paramErr);
}
