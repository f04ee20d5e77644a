// CTransferBuffer: a buffer of the copy engine, read into by the source
// stream and written from by the destination stream in place, with the
// count of its leading bytes that hold data to be written. Global scope.
//
// Its bytes are owned and zero-filled once when it is made, so a source that
// fills nothing (a dummy stream) never hands stale memory on. The valid count
// is 0 when made; the engine sets it between 0 and the capacity. A buffer
// belongs to one thread at a time: the engine hands it over under a queue's
// lock, which orders the valid count with the bytes.
//
// CTransferBufferRef is a buffer reference (it passes wherever a
// tessik::CBufferRef is expected) whose get() yields the CTransferBuffer, or
// null for a buffer of another class.
//
// Throws (as CException): CParamException "transfer buffer size must be
// greater than zero (%d)"; CParamException "valid count must lie between 0 and the buffer capacity:
// count = %d, buffer capacity = %d".
#pragma once

#include "tessik/base/CBuffer.h"

#include <cstdint>

class CTransferBuffer : public tessik::CBuffer {
  public:
    explicit CTransferBuffer(int size);
    ~CTransferBuffer() override;

    int getValidCount() const;
    void setValidCount(int count);

  private:
    int32_t m_validCount;
};

class CTransferBufferRef : public tessik::CBufferRef {
  public:
    using tessik::CBufferRef::CBufferRef;
    CTransferBufferRef(const tessik::CSharedObjectRef<tessik::CBuffer> &other) : tessik::CBufferRef(other) {} // NOLINT
    CTransferBuffer *get() const { return dynamic_cast<CTransferBuffer *>(tessik::CBufferRef::get()); }
    CTransferBuffer *operator->() const {
        CTransferBuffer *buffer = get();
        if (buffer == nullptr) {
            tessik::CSharedObject::LogNullRef();
        }
        return buffer;
    }
    CTransferBuffer &operator*() const { return *operator->(); }
};
