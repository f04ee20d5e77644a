/*
 * Ends the process after a failed check, printing only the last component of the file's path to
 * keep the message short.
 */
#include "tessik/libtop/internal/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessik::libtop {

void failedAssertion(const char *file, unsigned line, const char *expression) {
    const char *slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", slash != nullptr ? slash + 1 : file, line, expression);
    std::abort();
}

} // namespace tessik::libtop
