// Prints its main bundle's identifier, whether that identifier finds the
// main bundle again, and the localized string of each argument, a line each.
#include "platform/cf/CFBundle.h"
#include "tessik/base/CSTR.h"
#include "tessik/utilities/StringUtilities.h"

#include <cstdio>

int main(int argc, char **argv) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    CFStringRef identifier = bundle != nullptr ? CFBundleGetIdentifier(bundle) : nullptr;
    std::printf("%s\n", identifier != nullptr ? CFStringGetCStringPtr(identifier, kCFStringEncodingUTF8) : "(none)");
    const bool found = identifier != nullptr && CFBundleGetBundleWithIdentifier(identifier) == bundle;
    std::printf("%s\n", found ? "found by identifier" : "not found by identifier");
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", tessik::StringUtilities::localizedString(tessik::CSTR(argv[i]))->getUTF8Ptr());
    }
    return 0;
}
