/*
 * Picks one of two ways to move a block, judging by a measured size that may differ from the count
 * moved.
 */
#include "tessik/base/internal/LargeCopy.h"

#include "platform/toolbox/PageCopy.h"

#include <cstring>
#include <unistd.h>

namespace tessik::internal {

bool usesPageCopy(const void *source, const void *destination, int64_t size) {
    const auto page = static_cast<uintptr_t>(getpagesize());
    // Exactly 20480 bytes still goes to memcpy; 20481 qualifies if both addresses are aligned.
    return size > kPageCopyThreshold && reinterpret_cast<uintptr_t>(source) % page == 0 &&
           reinterpret_cast<uintptr_t>(destination) % page == 0;
}

void copyBytes(void *destination, const void *source, size_t count, int64_t measuredSize) {
    if (count == 0) {
        return;
    }
    if (usesPageCopy(source, destination, measuredSize)) {
        // The source comes first here, the reverse of memcpy.
        vm_copy(source, count, destination);
    } else {
        std::memcpy(destination, source, count);
    }
}

} // namespace tessik::internal
