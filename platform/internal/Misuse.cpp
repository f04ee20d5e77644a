/*
 * Prints one line naming the call and its problem, then aborts.
 */
#include "platform/internal/Misuse.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void stopOnMisuse(const char *call, const char *problem) {
    std::fprintf(stderr, "%s %s\n", call, problem);
    std::abort();
}

} // namespace platform
