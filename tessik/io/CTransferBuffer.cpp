/*
 * Adds to CBuffer a count of valid leading bytes, held between 0 and the capacity, and refuses a
 * size below 1.
 */
#include "tessik/io/CTransferBuffer.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

namespace {
// A buffer without room would make every read of a copy answer 0 forever.
int checkedSize(int size) {
    if (size < 1) {
        tessik::CParamException(tessik::CException::kParamError, "transfer buffer size must be greater than zero (%d)",
                                size)
            .Throw();
    }
    return size;
}
} // namespace

// The size is checked inside the initializer, so a bad one throws before the base buffer is
// constructed.
CTransferBuffer::CTransferBuffer(int size) : tessik::CBuffer(checkedSize(size), true), m_validCount(0) {}

CTransferBuffer::~CTransferBuffer() = default;

int CTransferBuffer::getValidCount() const {
    tessik::throwIfNull(this, "this");
    return m_validCount;
}

void CTransferBuffer::setValidCount(int count) {
    tessik::throwIfNull(this, "this");
    // A count equal to the capacity marks a full buffer. A refused count leaves the earlier one in
    // place.
    if (count < 0 || count > getCapacity()) {
        tessik::CParamException(tessik::CException::kParamError,
                                "valid count must lie between 0 and the buffer capacity: count = %d, buffer "
                                "capacity = %d",
                                count, getCapacity())
            .Throw();
    }
    m_validCount = count;
}
