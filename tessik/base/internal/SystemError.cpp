/*
 * Fills in exceptions about to be thrown and prints those that go no further.
 */
#include "tessik/base/internal/SystemError.h"

#include <cstdio>

namespace tessik::internal {

void describeFailure(CException &exception, const int *error, const char *format, va_list args) {
    if (error != nullptr) {
        exception.setSystemErrorAndMessage(*error);
    }
    // Appending comes last, so the formatted text follows the system error description.
    exception.concatVarArgsMessage(format, args);
}

void reportSwallowedException(const char *where, const CException &exception) noexcept {
    std::fprintf(stderr, "%s: %s\n", where, exception.getMessage());
}

} // namespace tessik::internal
