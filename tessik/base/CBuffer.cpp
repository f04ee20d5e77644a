/*
 * Manages a block of bytes that is either allocated here or borrowed from the caller, with m_owned
 * deciding whether the destructor frees it. Growth runs in three steps: checkGrowable refuses bad
 * sizes and borrowed storage, grownStorage builds a separate block with the old bytes, and adopt
 * swaps it in. The checks, the allocation and the file reading come before adopt, so an error on
 * the way leaves the old block in place.
 */
#include "tessik/base/CBuffer.h"

#include "platform/internal/Descriptors.h"
#include "platform/toolbox/MacMemory.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CString.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/FullTransfer.h"
#include "tessik/base/internal/LargeCopy.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessik {

using internal::copyBytes;

namespace {

// Zero passes: new char[0] gives a non-null pointer, so a buffer made with size 0 still satisfies
// the accessors' m_data check, unlike a default-constructed one.
void checkSize(int size) {
    if (size < 0) {
        CParamException(CException::kParamError, "size is negative (%d)", size).Throw();
    }
}

} // namespace

CBuffer::CBuffer() : m_data(nullptr), m_capacity(0), m_owned(true) {}

CBuffer::CBuffer(int size, bool zeroFill) : m_data(nullptr), m_capacity(0), m_owned(true) {
    checkSize(size);
    m_data = zeroFill ? new char[size]() : new char[size];
    m_capacity = size;
}

CBuffer::CBuffer(char **handle) : m_data(nullptr), m_capacity(0), m_owned(true) {
    throwIfNull(handle, "handle");
    const Size size = GetHandleSize(handle);
    // Checked before allocating, because the cast to int32_t below must not change the value.
    if (size > INT32_MAX) {
        CParamException(CException::kParamError, "handle too large for a buffer (%ld bytes)", size).Throw();
    }
    m_data = new char[size];
    copyBytes(m_data, *handle, static_cast<size_t>(size), size);
    m_capacity = static_cast<int32_t>(size);
}

// The copy owns its bytes even when other only wraps its caller's memory; a source without storage
// gives a copy without storage.
CBuffer::CBuffer(const CBuffer &other) : CSharedObject(other), m_data(nullptr), m_capacity(0), m_owned(true) {
    if (other.m_data == nullptr) {
        return;
    }
    m_data = new char[other.m_capacity];
    copyBytes(m_data, other.m_data, other.m_capacity, other.m_capacity);
    m_capacity = other.m_capacity;
}

CBuffer::CBuffer(const char *data, int size, bool copy) : m_data(nullptr), m_capacity(0), m_owned(copy) {
    throwIfNull(data, "data");
    checkSize(size);
    if (copy) {
        m_data = new char[size];
        copyBytes(m_data, data, size, size);
    } else {
        // The const is cast away only to fit m_data. Writes through getModifiablePtr or
        // writeBuffer land in the caller's own bytes, so that memory must be writable if they are
        // used.
        m_data = const_cast<char *>(data);
    }
    m_capacity = size;
}

CBuffer::CBuffer(const CStringRef &text, CFStringEncoding encoding) : m_data(nullptr), m_capacity(0), m_owned(true) {
    throwIfNull(text.get(), "ref");
    const CFStringRef string = text->getStringRef();
    const CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), encoding);
    // The destructor does not run for a constructor that throws, so the unique_ptr owns the block
    // until release. The extra byte holds the terminating zero.
    std::unique_ptr<char[]> storage;
    if (maximum != kCFNotFound) {
        storage.reset(new char[maximum + 1]);
    }
    if (!storage || !CFStringGetCString(string, storage.get(), maximum + 1, encoding)) {
        CParamException(CException::kParamError,
                        "failed to convert using CFStringGetCString for destinationEncoding = %d",
                        static_cast<int>(encoding))
            .Throw();
    }
    const size_t length = std::strlen(storage.get());
    if (length > INT32_MAX) {
        CParamException(CException::kParamError, "converted text too long for a buffer (%zu bytes)", length).Throw();
    }
    m_data = storage.release();
    m_capacity = static_cast<int32_t>(length);
}

CBuffer::~CBuffer() {
    if (m_owned) {
        delete[] m_data;
    }
}

const char *CBuffer::getBufferPtr() const {
    throwIfNull(this, "this");
    throwIfNull(m_data, "m_data");
    return m_data;
}

char *CBuffer::getModifiablePtr() const {
    throwIfNull(this, "this");
    throwIfNull(m_data, "m_data");
    return m_data;
}

int CBuffer::getCapacity() const {
    throwIfNull(this, "this");
    throwIfNull(m_data, "m_data");
    return m_capacity;
}

void CBuffer::writeBuffer(const char *source, int length, int at) {
    throwIfNull(this, "this");
    throwIfNull(m_data, "m_data");
    throwIfNull(source, "source");
    if (length <= 0) {
        CParamException(CException::kParamError, "can't write zero bytes").Throw();
    }
    if (at < 0) {
        CParamException(CException::kParamError, "can't write at negative offset").Throw();
    }
    // The 64-bit sum cannot overflow as an int would. With capacity 10, 4 bytes at offset 6 fit
    // (10 > 10 is false), while 4 bytes at 7 make 11 and throw.
    if (int64_t{length} + at > m_capacity) {
        CParamException(CException::kParamError, "can't write beyond buffer (len = %d, at = %d, m_capacity = %d)",
                        length, at, m_capacity)
            .Throw();
    }
    // memcpy requires that source does not overlap the target range.
    std::memcpy(m_data + at, source, static_cast<size_t>(length));
}

void CBuffer::append(CBufferRef &other, int byteCount) {
    throwIfNull(this, "this");
    throwIfNull(other.get(), "buff");
    if (byteCount <= 0) {
        CParamException(CException::kParamError, "byteCountToAppend is not greater than zero (%d)", byteCount).Throw();
    }
    const int available = other->getCapacity();
    if (byteCount > available) {
        CParamException(CException::kParamError, "byteCountToAppend is beyond the source buffer (%d, m_capacity = %d)",
                        byteCount, available)
            .Throw();
    }
    const int old = m_capacity;
    // Summed in 64 bits so the limit check sees the true size: 2000000000 + 200000000 is refused
    // as 2200000000. Once this passes, old + byteCount fits an int.
    checkGrowable(int64_t{old} + byteCount);
    std::unique_ptr<char[]> storage = grownStorage(old + byteCount);
    // Read the source before the old storage goes: it may be this buffer.
    copyBytes(storage.get() + old, other->getBufferPtr(), static_cast<size_t>(byteCount), byteCount);
    adopt(std::move(storage), old + byteCount);
}

void CBuffer::append(const CStringRef &path, bool terminate) {
    throwIfNull(this, "this");
    const char *name = path->getCharPtr();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the
    // file could be refused.
    const platform::ScopedDescriptor file(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        CNullPointerException(CException::kNullPointerError, "Error: fp is null!").Throw();
    }
    struct stat status;
    if (fstat(file.get(), &status) != 0) {
        internal::throwSystemError<CFileException>(kinds::kFileRead, errno, "Failed to read %s", name);
    }
    // The status comes from the open descriptor, so it describes the same file that is read below,
    // whatever happens to the path meanwhile.
    if (!S_ISREG(status.st_mode)) {
        internal::throwFailure<CFileException>(kinds::kFileRead, "%s is not a regular file", name);
    }
    const int64_t size = status.st_size;
    // Holding 5 bytes and appending a 10-byte file with terminate gives 17: the file fills offsets
    // 5 to 14, the zeros 15 and 16. An empty file without terminate, added to a buffer of capacity
    // 0, gives 0, which checkGrowable refuses.
    const int64_t newSize = int64_t{m_capacity} + size + (terminate ? 2 : 0);
    // Tested ahead of checkGrowable so that an oversized file raises CFileException with its name,
    // not the general CParamException.
    if (newSize > INT32_MAX) {
        internal::throwFailure<CFileException>(kinds::kFileRead, "%s is too large for a buffer (%lld bytes)", name,
                                               static_cast<long long>(size));
    }
    checkGrowable(newSize);
    const int old = m_capacity;
    std::unique_ptr<char[]> storage = grownStorage(static_cast<int>(newSize));
    // Bytes go straight into the new block behind the old ones. A read that returns less is
    // continued at old + done for the size - done bytes still missing.
    const internal::TransferResult transfer = internal::transferFully(
        size, [&](int64_t done) { return ::read(file.get(), storage.get() + old + done, size_t(size - done)); });
    const int64_t got = transfer.done;
    if (transfer.error != 0) {
        internal::throwSystemError<CFileException>(kinds::kFileRead, transfer.error, "Failed to read %s", name);
    }
    // The file may have shrunk since fstat; accepting fewer bytes would leave uninitialised ones
    // inside the capacity.
    if (got != size) {
        internal::throwFailure<CFileException>(kinds::kFileRead, "short read of %s (%lld of %lld bytes)", name,
                                               static_cast<long long>(got), static_cast<long long>(size));
    }
    if (terminate) {
        storage[newSize - 2] = '\0';
        storage[newSize - 1] = '\0';
    }
    adopt(std::move(storage), static_cast<int>(newSize));
}

// Shrinking works too: going from 8 to 3 bytes keeps the first 3, because grownStorage copies the
// smaller of the two sizes. A size of 0 throws.
void CBuffer::resize(int newSize) {
    throwIfNull(this, "this");
    checkGrowable(newSize);
    adopt(grownStorage(newSize), newSize);
}

void CBuffer::checkGrowable(int64_t newSize) const {
    if (newSize <= 0) {
        CParamException(CException::kParamError, "newSize is not greater than zero (%lld)",
                        static_cast<long long>(newSize))
            .Throw();
    }
    if (newSize > INT32_MAX) {
        CParamException(CException::kParamError, "newSize is beyond the largest capacity (%lld, limit = %d)",
                        static_cast<long long>(newSize), INT32_MAX)
            .Throw();
    }
    // adopt deletes the old block, which a wrapping buffer must leave to its caller.
    if (!m_owned) {
        CParamException(CException::kParamError, "cannot resize non-owned buffer").Throw();
    }
}

std::unique_ptr<char[]> CBuffer::grownStorage(int newSize) const {
    std::unique_ptr<char[]> storage(new char[newSize]);
    if (m_data != nullptr) {
        copyBytes(storage.get(), m_data, static_cast<size_t>(std::min(m_capacity, newSize)), m_capacity);
    }
    return storage;
}

// Call only after checkGrowable has passed. Nothing here throws, so pointer and capacity change
// together; deleting a null m_data does nothing.
void CBuffer::adopt(std::unique_ptr<char[]> storage, int newSize) {
    delete[] m_data;
    m_data = storage.release();
    m_capacity = newSize;
    m_owned = true;
}

} // namespace tessik
