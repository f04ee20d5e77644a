/*
 * Checks a transfer's buffer, counts and offset before the socket is touched, so that a refused
 * request moves no bytes. Both functions return normally only when the whole range lies within the
 * buffer's capacity; a transfer of exactly the capacity passes.
 */
#include "tessik/networking/internal/TransferChecks.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

#include <cstdint>

namespace tessik::internal {

void checkReadRequest(const char *operation, const CBufferRef &buffer, int bytesToRead) {
    throwIfNull(buffer->getBufferPtr(), "buffer->getBufferPtr()");
    // A negative count would pass the capacity test below and turn into a huge size_t in the
    // caller's read.
    if (bytesToRead < 0) {
        CParamException(CException::kParamError, "%s: bytesToRead is negative (%d)", operation, bytesToRead).Throw();
    }
    const int capacity = buffer->getCapacity();
    if (capacity < bytesToRead) {
        CParamException(CException::kParamError, "%s: buffer is too small: buffer capacity = %d, bytesToRead = %d",
                        operation, capacity, bytesToRead)
            .Throw();
    }
}

void checkWriteRequest(const char *operation, const CBufferRef &buffer, int bytesToWrite, int offset) {
    throwIfNull(buffer->getBufferPtr(), "buffer->getBufferPtr()");
    if (bytesToWrite < 0 || offset < 0) {
        CParamException(CException::kParamError,
                        "%s: bytesToWrite and offset must not be negative: bytesToWrite = %d, offset = %d", operation,
                        bytesToWrite, offset)
            .Throw();
    }
    const int capacity = buffer->getCapacity();
    // In 32 bits a count of 2147483647 with offset 1 would overflow, and a wrapped, negative sum
    // would pass; in 64 bits it is 2147483648 and is refused.
    if (int64_t(capacity) < int64_t(bytesToWrite) + int64_t(offset)) {
        CParamException(CException::kParamError,
                        "%s: buffer is too small: buffer capacity = %d, bytesToWrite = %d, offset = %d", operation,
                        capacity, bytesToWrite, offset)
            .Throw();
    }
}

} // namespace tessik::internal
