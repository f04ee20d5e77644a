// tessik::CBuffer: a shared block of bytes, held through tessik::CBufferRef.
//
// A buffer either owns its storage (allocated by the buffer, freed with it)
// or wraps memory of its caller, who keeps that memory alive and frees it; a
// wrapping buffer never grows. Writes never pass the capacity; appends grow
// an owning buffer to exactly the new size, so pointers from getBufferPtr
// and getModifiablePtr last only until the next growth. Copies of more than
// 20480 bytes between page-aligned areas take the kernel's page copy.
//
// Errors: a null object throws CNullPointerException "Error: this is null!",
// no storage (a default-constructed buffer before it grows) "Error: m_data is
// null!" from the accessors and writeBuffer; bad sizes, offsets and counts
// throw CParamException naming the bound. A file that cannot be appended
// throws CFileException kind 0x03020300. A failed operation leaves the buffer
// as it was. A buffer has no lock: hand it from thread to thread, never write
// it from two at once.
#pragma once

#include "platform/cf/CFString.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <cstdint>
#include <memory>

namespace tessik {

class CBufferRef;
class CStringRef;

class CBuffer : public CSharedObject {
  public:
    // No storage: m_data null, capacity 0, owned.
    CBuffer();
    // Owned storage of size bytes, zeroed when zeroFill is true.
    CBuffer(int size, bool zeroFill);
    // An owned copy of the bytes of a procedural-toolbox memory handle.
    explicit CBuffer(char **handle);
    // An owned copy of other's bytes.
    CBuffer(const CBuffer &other);
    // copy true: an owned copy of the size bytes at data; false: wraps them.
    CBuffer(const char *data, int size, bool copy);
    // The text as a zero-terminated byte string in the encoding; the
    // capacity is its length without the zero, which stays after it.
    CBuffer(const CStringRef &text, CFStringEncoding encoding);
    CBuffer &operator=(const CBuffer &) = delete;
    ~CBuffer() override;

    virtual const char *getBufferPtr() const;
    virtual char *getModifiablePtr() const;
    virtual int getCapacity() const;
    // Copies length bytes from source to offset at; the write must end
    // within the capacity.
    virtual void writeBuffer(const char *source, int length, int at);
    // Grows the buffer by byteCount and copies the first byteCount bytes of
    // other (which may be this buffer) to the old end.
    virtual void append(CBufferRef &other, int byteCount);
    // Grows the buffer by the size of the regular file at the POSIX path
    // (plus 2 zero bytes when terminate is true) and reads the file to the
    // old end. The file cannot be opened: CNullPointerException "Error: fp is
    // null!"; not a regular file, too large for an int capacity, or not read
    // whole: CFileException 0x03020300.
    virtual void append(const CStringRef &path, bool terminate);
    // New owned storage of newSize bytes keeping the common prefix; the rest
    // is not initialised.
    void resize(int newSize);

  private:
    // New storage of newSize bytes holding the common prefix of the old.
    std::unique_ptr<char[]> grownStorage(int newSize) const;
    void adopt(std::unique_ptr<char[]> storage, int newSize);
    void checkGrowable(int64_t newSize) const;

    char *m_data;
    int32_t m_capacity;
    bool m_owned;
};

class CBufferRef : public CSharedObjectRef<CBuffer> {
  public:
    using CSharedObjectRef<CBuffer>::CSharedObjectRef;
    CBufferRef(const CSharedObjectRef<CBuffer> &other) : CSharedObjectRef<CBuffer>(other) {} // NOLINT
};

} // namespace tessik
