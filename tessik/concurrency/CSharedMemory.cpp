/*
 * Maps a named POSIX shared memory object into the process and guards it, on request, with a named
 * semaphore derived from the same name. One constructor creates or opens an object of a requested
 * size; the other opens an existing one from an Info and derives the size from the object itself.
 * Both check ownership and mode before mapping, and both map usable size plus alignment, the
 * length the destructor unmaps. The semaphore is opened at the first lock or getSemaphore call,
 * unless allocateSemaphore opened it earlier with another count.
 */
#include "tessik/concurrency/CSharedMemory.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessik {

namespace {

constexpr mode_t kPrivateToTheUser = 0600;
constexpr uint64_t kLargestObject = UINT32_MAX;
// Tries for a fresh generated name, and for a named object that another
// process removes while this one opens it.
constexpr int kOpenAttempts = 16;

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
// passes because 0 & anything is 0.
bool isPowerOfTwoOrZero(uint64_t value) { return (value & (value - 1)) == 0; }

// The multiple must be a non-zero power of two: 4097 rounded to 4096 gives 8192, and 4096 stays
// 4096. A multiple of 0 would turn every value into 0.
uintptr_t roundUp(uintptr_t value, uintptr_t multiple) { return (value + multiple - 1) & ~(multiple - 1); }

void checkAlignment(unsigned long byteAlignment) {
    // The upper bound matters because the constructor narrows the alignment to 32 bits.
    if (byteAlignment > kLargestObject || !isPowerOfTwoOrZero(byteAlignment)) {
        CParamException(CException::kParamError, "byteAlignment must be 0 or a power of two (%lu)", byteAlignment)
            .Throw();
    }
}

// size + byteAlignment bytes, refused unless between 1 and 2^32 - 1.
uint32_t checkedTotal(unsigned long size, unsigned long byteAlignment) {
    // Both operands are bounded before they are added, so the sum cannot wrap a 64-bit unsigned
    // long.
    if (size > kLargestObject || byteAlignment > kLargestObject || size + byteAlignment > kLargestObject ||
        size + byteAlignment == 0) {
        CParamException(CException::kParamError,
                        "size plus byteAlignment must be between 1 and 4294967295 bytes (%lu + %lu)", size,
                        byteAlignment)
            .Throw();
    }
    return uint32_t(size + byteAlignment);
}

// A name no process has used: the process id, a counter and a random word.
std::string generatedName() {
    // The salt is drawn once per process, so the counter is what separates names within it; the
    // atomic increment keeps two threads from getting the same number.
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    char name[64];
    std::snprintf(name, sizeof name, "TessikSharedMemory-%d-%u-%08x", int(getpid()), counter.fetch_add(1), salt);
    return name;
}

// An open shared memory object: closed, and removed when asked, on every way
// out of a constructor that did not keep it.
struct OpenObject {
    int descriptor = -1;
    const char *nameToRemove = nullptr;
    ~OpenObject() {
        // Closing the descriptor does not disturb a mapping made from it, so this also runs after
        // a successful constructor.
        if (descriptor >= 0) {
            close(descriptor);
        }
        // The text is borrowed from the constructor's m_name, which outlives this local even while
        // an exception unwinds.
        if (nameToRemove != nullptr) {
            shm_unlink(nameToRemove);
        }
    }
};

// Creates the object exclusively, with exactly the private mode, or (unless
// exclusive) opens the existing one; -1 with errno on failure.
int createOrOpen(const char *name, bool exclusive) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int created = shm_open(name, O_RDWR | O_CREAT | O_EXCL, kPrivateToTheUser);
        if (created >= 0) {
            // The umask may have taken bits away from the mode.
            if (fchmod(created, kPrivateToTheUser) != 0) {
                // close and shm_unlink may overwrite errno, which the caller reports.
                const int error = errno;
                close(created);
                shm_unlink(name);
                errno = error;
                return -1;
            }
            return created;
        }
        if (errno != EEXIST || exclusive) {
            return -1;
        }
        const int existing = shm_open(name, O_RDWR, 0);
        // ENOENT means the object vanished between the two shm_open calls, so creation is tried
        // again. Anything else, a descriptor or an error, is final.
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
    }
    // Reached when every attempt found the name taken and then gone.
    errno = EEXIST;
    return -1;
}

// Maps length bytes of the object read-write and shared, at a start that is
// a multiple of alignment: above the page size, a reserved range gives room
// to choose that start, so the block is the object's first byte in every
// process. MAP_FAILED with errno on failure.
void *mapAligned(int descriptor, size_t length, size_t alignment) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mmap already returns page-aligned addresses, which satisfy any smaller power of two and the
    // alignment 0.
    if (alignment <= page) {
        return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    }
    // With 4096-byte pages, length 10000 and alignment 65536, 75536 rounds up to 77824 bytes. A
    // range starting at 0x70001000 is aligned at 0x70010000, 61440 bytes in; the object's three
    // pages end at 73728, still inside the range.
    const size_t reserved = roundUp(length + alignment, page);
    void *range = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
        return MAP_FAILED;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(range);
    const uintptr_t aligned = roundUp(start, alignment);
    // MAP_FIXED replaces whatever is mapped at the address, which is acceptable only because the
    // target lies within the range reserved above.
    void *mapped =
        mmap(reinterpret_cast<void *>(aligned), length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, descriptor, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        munmap(range, reserved);
        errno = error;
        return MAP_FAILED;
    }
    // The unused head and tail of the reservation are given back, 61440 and 4096 bytes in that
    // example. What remains is exactly the object's pages, so the destructor's single munmap
    // covers it.
    if (aligned > start) {
        munmap(range, aligned - start);
    }
    const uintptr_t end = aligned + roundUp(length, page);
    if (end < start + reserved) {
        munmap(reinterpret_cast<void *>(end), start + reserved - end);
    }
    return mapped;
}

// Another user's object, or one that others may open, would share the
// caller's data with them.
void throwUnlessPrivate(const struct stat &status, const char *name) {
    // Any group or other permission bit is enough to refuse the object, even for the right owner.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        internal::throwSystemError<CIOException>(kinds::kIO, EPERM,
                                                 "shared memory %s belongs to another user or is open to others", name);
    }
}

[[noreturn]] void throwSizeMismatch(const char *name, long long existing, long long request) {
    internal::throwSystemError<CSharedMemoryException>(
        kinds::kNullPointer, EINVAL,
        "Programming Error: existing memory mapped file %s size (%lld bytes) is less than request (%lld bytes)", name,
        existing, request);
}

} // namespace

CSharedMemory::CSharedMemory(unsigned long size, unsigned long byteAlignment, const char *name)
    : m_semaphoreRef(new CSemaphore) {
    checkAlignment(byteAlignment);
    const uint32_t total = checkedTotal(size, byteAlignment);
    m_size = uint32_t(size);
    m_byteAlignment = uint32_t(byteAlignment);

    const bool generated = name == nullptr;
    OpenObject object;
    for (int attempt = 0; object.descriptor < 0; ++attempt) {
        m_name = new CString(generated ? generatedName().c_str() : name, kCFStringEncodingUTF8);
        object.descriptor = createOrOpen(m_name->getCharPtr(), generated);
        // Only a clash of a generated name is retried, with a new name each time; a name given by
        // the caller fails at once.
        if (object.descriptor < 0 && !(generated && errno == EEXIST && attempt + 1 < kOpenAttempts)) {
            internal::throwSystemError<CSharedMemoryException>(
                kinds::kNullPointer, errno, "Failed to create memory mapped file %s", m_name->getCharPtr());
        }
    }
    // Also set when an existing object was opened by its given name, so the destructor removes
    // that name too. It has no effect if this constructor throws, because the destructor then does
    // not run.
    m_isCreator = true;
    const char *text = m_name->getCharPtr();
    if (generated) {
        // Nobody else knows a generated name: a failure below removes it.
        object.nameToRemove = text;
    }

    struct stat status;
    if (fstat(object.descriptor, &status) != 0) {
        internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                           "Failed to get get size of mapped file %s", text);
    }
    throwUnlessPrivate(status, text);
    // Size 0 is that of a newly created object; ftruncate extends it with zero bytes. An existing
    // larger object is neither resized nor cleared, and only the requested total is mapped: size
    // 100 with alignment 64 maps 164 bytes of a 4096-byte object.
    if (status.st_size == 0) {
        if (ftruncate(object.descriptor, off_t(total)) != 0) {
            internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                               "Failed to set size of memory mapped file %s, euid=%d",
                                                               text, int(geteuid()));
        }
    } else if (status.st_size < off_t(total)) {
        throwSizeMismatch(text, status.st_size, total);
    }
    m_mappedMemory = mapAligned(object.descriptor, total, m_byteAlignment);
    if (m_mappedMemory == MAP_FAILED) {
        m_mappedMemory = nullptr;
        internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                           "Failed to get pointer from mapped file %s", text);
    }
    // From here on the destructor removes the name, and the guard only closes the descriptor.
    object.nameToRemove = nullptr;
}

CSharedMemory::CSharedMemory(Info info) : m_semaphoreRef(new CSemaphore) {
    throwIfNull(info.m_name.get(), "info.m_name");
    checkAlignment(info.m_byteAlignment);
    m_byteAlignment = info.m_byteAlignment;
    m_name = new CString(*info.m_name);
    const char *text = m_name->getCharPtr();

    OpenObject object;
    object.descriptor = shm_open(text, O_RDWR, 0);
    if (object.descriptor < 0) {
        internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                           "Failed to open memory mapped file %s", text);
    }
    struct stat status;
    if (fstat(object.descriptor, &status) != 0) {
        internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                           "Failed to get get size of mapped file %s", text);
    }
    throwUnlessPrivate(status, text);
    // Keeps the subtraction below from wrapping. An empty object with alignment 0 passes this
    // test, but mmap then refuses its zero length.
    if (status.st_size < off_t(m_byteAlignment)) {
        throwSizeMismatch(text, status.st_size, m_byteAlignment);
    }
    if (uint64_t(status.st_size) > kLargestObject) {
        internal::throwSystemError<CSharedMemoryException>(
            kinds::kNullPointer, EFBIG,
            "Programming Error: existing memory mapped file %s size (%lld bytes) is more than 4294967295 bytes", text,
            static_cast<long long>(status.st_size));
    }
    // The inverse of the creator's sum: an object of 164 bytes with alignment 64 has 100 usable
    // bytes. This matches the creator's size only if the Info carries the same alignment and the
    // creator set the object's length.
    m_size = uint32_t(status.st_size) - m_byteAlignment;
    m_mappedMemory = mapAligned(object.descriptor, size_t(status.st_size), m_byteAlignment);
    if (m_mappedMemory == MAP_FAILED) {
        m_mappedMemory = nullptr;
        internal::throwSystemError<CSharedMemoryException>(kinds::kNullPointer, errno,
                                                           "Failed to get pointer from mapped file %s", text);
    }
}

CSharedMemory::CSharedMemory(CSharedMemory &&other) noexcept
    : CSharedObject(), m_name(other.m_name), m_byteAlignment(other.m_byteAlignment), m_isCreator(other.m_isCreator),
      m_mappedMemory(other.m_mappedMemory), m_size(other.m_size), m_semaphoreRef(other.m_semaphoreRef) {
    // Without these two resets the source's destructor would unmap the block and remove the name
    // under the new owner. m_semaphoreOpening is not carried over: the new object has its own
    // mutex.
    other.m_isCreator = false;
    other.m_mappedMemory = nullptr;
}

CSharedMemory::~CSharedMemory() {
    if (m_mappedMemory != nullptr) {
        // Equals the mapped length in both constructors; widening first keeps the sum out of
        // 32-bit arithmetic.
        munmap(m_mappedMemory, size_t(m_size) + m_byteAlignment);
    }
    if (m_isCreator) {
        // Removes just the name: processes that have the object mapped keep their bytes, but
        // nobody can open it by that name any more.
        shm_unlink(m_name->getCharPtr());
    }
}

void *CSharedMemory::getBlockPointer() const {
    // roundUp with 0 would return a null pointer. For other alignments the mapping already starts
    // on a multiple, so rounding leaves it at the object's first byte and the extra bytes lie
    // behind the block.
    if (m_byteAlignment == 0) {
        return m_mappedMemory;
    }
    return reinterpret_cast<void *>(roundUp(reinterpret_cast<uintptr_t>(m_mappedMemory), m_byteAlignment));
}

void CSharedMemory::openSemaphore(int count, bool refuseIfOpen) {
    // Serialises the check and the opening, so two threads locking for the first time do not both
    // allocate.
    std::lock_guard<std::mutex> lock(m_semaphoreOpening);
    // With refuseIfOpen an open semaphore goes on to CSemaphore::allocateSemaphore, which throws.
    if (!refuseIfOpen && m_semaphoreRef->isAllocated()) {
        return;
    }
    // Linux allows one "/", leading: the memory's name contributes none.
    std::string name = m_name->getCharPtr();
    // Both "/frames" and "frames" lead to "/brask semaphore frames", so the two spellings share a
    // semaphore. A name made of slashes alone is erased entirely, since npos removes everything.
    name.erase(0, name.find_first_not_of('/'));
    m_semaphoreRef->allocateSemaphore(("/brask semaphore " + name).c_str(), count);
}

void CSharedMemory::allocateSemaphore(int concurrentUsers) {
    if (concurrentUsers < 1) {
        CParamException(CException::kParamError, "concurrentUsers must be at least 1 (%d)", concurrentUsers).Throw();
    }
    // Has to come before the first lock or getSemaphore call: those open the semaphore with one
    // unit, after which this call throws.
    openSemaphore(concurrentUsers, true);
}

bool CSharedMemory::lockWithoutBlocking() {
    openSemaphore(1, false);
    return m_semaphoreRef->lockWithoutBlocking();
}

bool CSharedMemory::lockWithBlocking() {
    openSemaphore(1, false);
    // The wait happens after openSemaphore has released m_semaphoreOpening, so a blocked thread
    // does not hold up others that need that mutex.
    return m_semaphoreRef->lockWithBlocking();
}

void CSharedMemory::unlock() {
    {
        // unlock does not open the semaphore itself: a call before any lock or allocation is
        // refused. The inner scope frees the mutex before the unit is given back.
        std::lock_guard<std::mutex> lock(m_semaphoreOpening);
        if (!m_semaphoreRef->isAllocated()) {
            CParamException(CException::kParamError, "CSharedMemory::unlock: semaphore not allocated!").Throw();
        }
    }
    m_semaphoreRef->unlock();
}

CSemaphoreRef &CSharedMemory::getSemaphore() {
    throwIfNull(this, "this");
    // Opened first so that the caller gets a usable semaphore. The returned reference is to the
    // member and is valid only while this object lives.
    openSemaphore(1, false);
    return m_semaphoreRef;
}

} // namespace tessik
