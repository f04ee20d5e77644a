// A client application that links Tessik and calls it through the umbrella header.
#include "tessik/Tessik.h"
#include "tessik/base/ExceptionKinds.h"

#include <cstdio>

int main() {
    try {
        tessik::CParamException(tessik::CException::kParamError, "bound %d", 512).Throw();
    } catch (const tessik::CException &e) {
        std::printf("%s\n", e.getMessage());
        return e.getKind().word() == tessik::kinds::kParam ? 0 : 1;
    }
    return 1;
}
