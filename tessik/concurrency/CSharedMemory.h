// tessik::CSharedMemory: a block of POSIX shared memory mapped into the
// process, shared with other processes by name.
//
// The creating constructor creates the object (private to the user, mode
// 0600) under the given name, or under a new generated name (without "/")
// that no object on the host has, sizes it to size + byteAlignment bytes and
// maps it; an existing object of that name at least that large is shared as
// it is. An existing object, for either constructor, is used only when it
// belongs to the effective user and has no group or other permission bits:
// else CIOException with EPERM "shared memory %s belongs to another user or
// is open to others". getSharedMemoryInfo gives what another process needs to open the
// same bytes with the opening constructor: the name and the alignment. The
// block (getBlockPointer) is aligned to byteAlignment (0: none, else a power
// of two) and has getSize() usable bytes; it starts at the same offset of the
// object in every process, whatever the alignment. New bytes read as zero.
// The creating object removes the name when it is destroyed (processes that
// have the memory mapped keep it); an opener never does.
//
// The bytes have no guard of their own: the memory's semaphore, "/brask
// semaphore <name without leading slashes>" with one unit unless
// allocateSemaphore asked for more, opened on the first lock in each process
// and never removed, guards them between processes (lockWithBlocking,
// unlock, or a CAutoSemaphore on the memory). A process that dies holding it
// keeps its unit for good (CSemaphore.h).
//
// Throws (as CException): CParamException for an alignment that is not a
// power of two, a size plus alignment of 0 or above 2^32 - 1 bytes, a
// semaphore count below 1, and "CSharedMemory::unlock: semaphore not
// allocated!"; CNullPointerException "Error: this is null!",
// "Error: info.m_name is null!"; CSharedMemoryException (type 2) with errno:
// "Failed to create memory mapped file %s", "Failed to open memory mapped
// file %s", "Failed to get get size of mapped file %s", "Failed to set size
// of memory mapped file %s, euid=%d", "Failed to get pointer from mapped
// file %s", and, with EINVAL, "Programming Error: existing memory mapped file
// %s size (%d bytes) is less than request (%d bytes)" for an object smaller
// than the request (or, when opening, than the alignment); the semaphore's
// exceptions (CSemaphore.h). A failed constructor closes its descriptor; a
// name it generated is removed, a given one stays.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/concurrency/CSemaphore.h"

#include <cstdint>
#include <mutex>

namespace tessik {

class CSharedMemory : public CSharedObject {
  public:
    // What another process needs to open the memory.
    struct Info {
        CStringRef m_name;
        uint32_t m_byteAlignment = 0;
    };

    // name null: a new generated name.
    CSharedMemory(unsigned long size, unsigned long byteAlignment, const char *name);
    explicit CSharedMemory(Info info);
    CSharedMemory(const CSharedMemory &) = delete;
    CSharedMemory &operator=(const CSharedMemory &) = delete;
    ~CSharedMemory() override;

    void *getBlockPointer() const;
    Info getSharedMemoryInfo() const { return Info{m_name, m_byteAlignment}; }
    uint32_t getByteAlignment() const { return m_byteAlignment; }
    // The usable bytes from the block pointer.
    uint32_t getSize() const { return m_size; }

    void allocateSemaphore(int concurrentUsers);
    bool lockWithoutBlocking();
    bool lockWithBlocking();
    void unlock();
    CSemaphoreRef &getSemaphore();

  private:
    friend class CSharableBuffer;
    friend class CSharedBuffer;
    // Takes over other's mapping and name; other is left unmapped.
    CSharedMemory(CSharedMemory &&other) noexcept;

    void create(const char *name);
    void open();
    // Opens the semaphore with count units unless it is open already.
    void openSemaphore(int count, bool refuseIfOpen);

    CStringRef m_name;
    uint32_t m_byteAlignment = 0;
    bool m_isCreator = false;
    void *m_mappedMemory = nullptr;
    uint32_t m_size = 0;
    CSemaphoreRef m_semaphoreRef;
    // The first lock may come from any thread.
    std::mutex m_semaphoreOpening;
};

class CSharedMemoryRef : public CSharedObjectRef<CSharedMemory> {
  public:
    using CSharedObjectRef<CSharedMemory>::CSharedObjectRef;
    CSharedMemoryRef(const CSharedObjectRef<CSharedMemory> &other) : CSharedObjectRef<CSharedMemory>(other) {} // NOLINT
};

} // namespace tessik
