/*
 * Narrows an unsigned long size to int, throwing above INT_MAX before the cast, so 2147483648
 * cannot come out negative.
 */
#include "tessik/concurrency/internal/SharedBlock.h"

#include "tessik/base/CExceptionSubclasses.h"

#include <climits>

namespace tessik::internal {

int bufferCapacity(unsigned long size) {
    if (size > static_cast<unsigned long>(INT_MAX)) {
        CParamException(CException::kParamError, "a buffer holds at most 2147483647 bytes (%lu)", size).Throw();
    }
    return int(size);
}

} // namespace tessik::internal
