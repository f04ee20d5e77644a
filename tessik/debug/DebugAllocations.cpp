/*
 * Allocates, registers and releases the debugging blocks. debug_malloc_ignore obtains the memory
 * for the other allocating functions and hands it to debugAllocations_addTrack, which writes the
 * record, enters the block in the registry and tells the notifiers once the lock is released.
 * debug_free takes the opposite path and returns memory to the system only when the removal allows
 * it. The registry is shared under AllocatorLock, and calls made while the thread is already
 * inside the allocator leave it unchanged.
 */
#include "tessik/debug/DebugAllocations.h"

#include "tessik/base/CTimer.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/debug/internal/AllocatorSteps.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using tessik::debug::internal::AllocationRegistry;
using tessik::debug::internal::AllocatorLock;
using tessik::debug::internal::EntryKind;
using tessik::debug::internal::TrackedBlock;
using namespace tessik::debug::internal;

signed char debugAllocations_gTrackAllocations = 1;
signed char debugAllocations_gStompAllocations = 0;
signed char debugAllocations_gCheckBlockListOnAllocation = 0;
signed char debugAllocations_gCheckBlockListOnDeallocation = 0;
signed char debugAllocations_gCheckAtExit = 1;

namespace {

// The largest user size whose block, with its bookkeeping, fits in 32 bits.
constexpr unsigned long kLargestUserSize = UINT32_MAX - kPlainBlockOverhead;
constexpr unsigned char kNewBlockFill = 0xBB;

int exchange(signed char &flag, signed char value) {
    // The exported flag is an ordinary signed char, so atomic_ref supplies the atomic swap;
    // relaxed order suffices because the flag publishes no other data.
    return std::atomic_ref<signed char>(flag).exchange(value, std::memory_order_relaxed);
}

void writeRecord(DebugBlockInfo *info, void *address, unsigned long size, uint32_t depth, uint32_t ignoreLeaks,
                 bool isPlainBlock) {
    DebugBlockInfo record{};
    record.signature = kDebugBlockSignature;
    record.address = reinterpret_cast<uintptr_t>(address);
    record.size = static_cast<uint32_t>(size);
    record.secondSignature = kDebugBlockSignature;
    record.depth = depth;
    record.ignoreLeaks = ignoreLeaks;
    std::memcpy(info, &record, sizeof record);
    if (isPlainBlock) {
        // The same 80 bytes again, since the integrity check compares the two with memcmp; address
        // + size need not be aligned.
        std::memcpy(copyBehind(address, size), &record, sizeof record);
    }
}

// The ignoreLeaks value of a new tracked block; needs the AllocatorLock.
uint32_t ignoreLeaksFor(int asked) {
    if (asked != 0) {
        return static_cast<uint32_t>(asked);
    }
    // Both counts matter: with a scope open on thread A alone, the process count is 1 but thread
    // B's is 0, so B's blocks stay reportable.
    return tessik::debug::internal::processIgnoreScopeCount() != 0 &&
                   tessik::debug::internal::threadIgnoreScopeCount() > 0
               ? 1
               : 0;
}

void reportLeaksAtExit() {
    resetStackCache();
    debugAllocations_checkForLeaks();
}

// Drops an entry left at the address of a new block; needs the AllocatorLock.
void forgetStaleEntry(AllocationRegistry &registry, void *address) {
    const auto key = reinterpret_cast<uintptr_t>(address);
    // Adding the two results, rather than joining them with ||, makes both erasures run.
    if (registry.blocks().erase(key) + registry.objects().erase(key) > 0) {
        std::printf("*** debugAllocations_addTrack[%ld]: Found the address 0x%lx already in the list!\n", processId(),
                    hexadecimal(address));
    }
}

void printKeptBlock(void *address) {
    std::printf("DebugMalloc: The pointer 0x%lx is a bad address or there was a problem finding it in the tracking "
                "list. It was not freed.\n",
                hexadecimal(address));
}

// A release asked for while the calling thread is inside the allocator: a
// block the registry knows cannot be removed now and is kept; any other goes
// straight back to the system.
void releaseNested(void *address) {
    // The outer call may be walking the registry, so an entry must not be removed under it.
    if (findEntry(EntryKind::kBlock, address) != nullptr) {
        printKeptBlock(address);
        return;
    }
    std::free(blockStart(address));
}

} // namespace

// Changes the flag alone: blocks already registered stay so, and blocks made while it was off are
// not registered later.
int debugAllocations_setDoTrackAllocations(signed char value) {
    return exchange(debugAllocations_gTrackAllocations, value);
}
int debugAllocations_getDoTrackAllocations(void) { return valueOf(debugAllocations_gTrackAllocations); }
int debugAllocations_setDoStompAllocations(signed char value) {
    return exchange(debugAllocations_gStompAllocations, value);
}
int debugAllocations_getDoStompAllocations(void) { return valueOf(debugAllocations_gStompAllocations); }
int debugAllocations_setDoCheckBlockListOnAllocation(signed char value) {
    return exchange(debugAllocations_gCheckBlockListOnAllocation, value);
}
int debugAllocations_getDoCheckBlockListOnAllocation(void) {
    return valueOf(debugAllocations_gCheckBlockListOnAllocation);
}
int debugAllocations_setDoCheckBlockListOnDeallocation(signed char value) {
    return exchange(debugAllocations_gCheckBlockListOnDeallocation, value);
}
int debugAllocations_getDoCheckBlockListOnDeallocation(void) {
    return valueOf(debugAllocations_gCheckBlockListOnDeallocation);
}
int debugAllocations_setDoCheckAtExit(signed char value) { return exchange(debugAllocations_gCheckAtExit, value); }
int debugAllocations_getDoCheckAtExit(void) { return valueOf(debugAllocations_gCheckAtExit); }

void *debug_malloc(unsigned long size) { return debug_malloc_ignore(size, 0); }

void *debug_malloc_ignore(unsigned long size, signed char ignoreLeaks) {
    // The limit is 4294967295 - 160 = 4294967135, which keeps the size within the record's 32-bit
    // field.
    if (size > kLargestUserSize) {
        return nullptr;
    }
    void *start = std::malloc(size + kPlainBlockOverhead);
    if (start == nullptr) {
        return nullptr;
    }
    // 80 is a multiple of 16, so the user address keeps malloc's 16-byte alignment.
    void *address = bytes(start) + kDebugBlockInfoSize;
    debugAllocations_addTrack(static_cast<DebugBlockInfo *>(start), address, size, ignoreLeaks, 1, 1);
    return address;
}

void *debug_calloc(unsigned long count, unsigned long size) {
    // Division tests for overflow without causing it: 2^33 items of 2^31 bytes would wrap to 0 and
    // pass the limit below. The size test prevents dividing by zero.
    if (size != 0 && count > static_cast<unsigned long>(-1) / size) {
        return nullptr;
    }
    const unsigned long product = count * size;
    if (product > kLargestUserSize) {
        return nullptr;
    }
    void *address = debug_malloc_ignore(product, 0);
    if (address != nullptr) {
        // Has to follow tracking, which fills new blocks with 0xBB.
        std::memset(address, 0, product);
    }
    return address;
}

void *debug_realloc(void *address, unsigned long size) {
    // A new block is made even for shrinking or for size 0, and before the old one is touched, so
    // a failure loses nothing.
    void *block = debug_malloc(size);
    if (block == nullptr || address == nullptr) {
        return block;
    }
    // Going from 100 to 40 bytes copies 40, from 100 to 300 copies 100; a damaged block has size 0
    // here and copies nothing.
    std::memcpy(block, address, std::min(debugAllocations_getBlockSize(address), size));
    debug_free(address);
    return block;
}

void debug_free(void *address) {
    if (address == nullptr) {
        return;
    }
    if (AllocatorLock::insideAllocator()) {
        releaseNested(address);
        return;
    }
    // The entry goes first: were the memory freed first, another thread could receive the same
    // address while it was still registered.
    if (mayGoBack(removeEntryAndNotify(EntryKind::kBlock, address, 1))) {
        std::free(blockStart(address));
        return;
    }
    printKeptBlock(address);
}

bool tessik::debug::internal::removeObjectForRelease(DebugObject *object) {
    // Answers whether the object may be released; freeing the instance is left to the caller.
    return mayGoBack(removeEntryAndNotify(EntryKind::kObject, object, 0));
}

void debugAllocations_addTrack(DebugBlockInfo *info, void *address, unsigned long size, int ignoreLeaks,
                               int isPlainBlock, int fill) {
    if (info == nullptr || address == nullptr) {
        return;
    }
    // Nested calls go straight through: the registries belong to the outer call.
    if (AllocatorLock::insideAllocator()) {
        // No stack is saved, so the depth is 0; ignore scopes are not consulted, and the return
        // skips the notifiers.
        writeRecord(info, address, size, 0, static_cast<uint32_t>(ignoreLeaks), isPlainBlock != 0);
        return;
    }
    if (!isOn(debugAllocations_gTrackAllocations)) {
        writeRecord(info, address, size, 0, static_cast<uint32_t>(ignoreLeaks), isPlainBlock != 0);
    } else {
        if (isOn(debugAllocations_gCheckBlockListOnAllocation)) {
            debugAllocations_checkBlockList();
        }
        if (size == 0) {
            std::printf("*** debugAllocations_addTrack[%ld]: zero-length alloc, ptr = %p\n", processId(), address);
        }
        AllocatorLock lock;
        auto [registry, created] = AllocationRegistry::obtain();
        // created holds for the call that made the registry, so switching the flag on later does
        // not add the exit handler.
        if (created && isOn(debugAllocations_gCheckAtExit)) {
            std::atexit(reportLeaksAtExit);
        }
        forgetStaleEntry(*registry, address);
        if (fill != 0) {
            std::memset(address, kNewBlockFill, size);
        }
        TrackedBlock tracked;
        tracked.info = info;
        tracked.size = static_cast<uint32_t>(size);
        tracked.object = isPlainBlock != 0 ? nullptr : static_cast<const DebugObject *>(address);
        // Must precede writeRecord, which stores the depth obtained here.
        SaveStackCrawl(tracked.returnAddresses, kDebugMaxSavedReturnAddresses, &tracked.depth);
        writeRecord(info, address, size, tracked.depth, ignoreLeaksFor(ignoreLeaks), isPlainBlock != 0);
        auto &entries = isPlainBlock != 0 ? registry->blocks() : registry->objects();
        entries[reinterpret_cast<uintptr_t>(address)] = tracked;
    }
    // Past the lock's scope, so a notifier may call back into the allocator; a 100-byte plain
    // block is announced as 260, a 100-byte object as 180.
    debugAllocations_doNotify(kAllocated, address,
                              size + overheadOf(isPlainBlock != 0 ? EntryKind::kBlock : EntryKind::kObject));
}

// Takes the block off the registry without freeing it; the caller still owns the memory.
unsigned long debugAllocations_removeTrack(void *address, int fill) {
    return removeEntryAndNotify(EntryKind::kBlock, address, fill).size;
}

unsigned long debugAllocations_removeTrackInternal(void *address, int fill) {
    return removeEntry(EntryKind::kBlock, address, fill).size;
}

unsigned long debugAllocations_removeObjCTrack(DebugObject *object) {
    return removeEntryAndNotify(EntryKind::kObject, object, 0).size;
}

unsigned long debugAllocations_removeObjCTrackInternal(DebugObject *object) {
    return removeEntry(EntryKind::kObject, object, 0).size;
}

unsigned long debugAllocations_getBlockSize(void *address) {
    if (address == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kBlock, address);
    // With tracking on, memory in front of an unknown pointer is not ours to read.
    if (tracked == nullptr && isOn(debugAllocations_gTrackAllocations)) {
        return 0;
    }
    // The lock stays held from lookup to return, so no other thread can remove the entry between
    // the check and the read.
    if (debugAllocations_checkBlockIntegrity(address, nullptr) == 0) {
        return 0;
    }
    // An unregistered block has its size only in its record, used once the check has passed.
    return tracked != nullptr ? tracked->size : debugAllocations_getBlockPointer(address)->size;
}

unsigned long debugAllocations_getObjCBlockSize(DebugObject *object) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kObject, object);
    if (tracked == nullptr || debugAllocations_checkObjCBlockIntegrity(object, nullptr) == 0) {
        return 0;
    }
    return tracked->size;
}

DebugBlockInfo *debugAllocations_getBlockPointer(void *address) {
    return address == nullptr ? nullptr : static_cast<DebugBlockInfo *>(blockStart(address));
}

DebugBlockInfo *debugAllocations_getObjCBlockPointer(DebugObject *object) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kObject, object);
    // The pointer outlives the lock, so it is good only as long as the object exists.
    return tracked == nullptr ? nullptr : tracked->info;
}

void debugAllocations_safeStringCopy(char *dst, const char *src, unsigned long len) {
    if (dst == nullptr) {
        return;
    }
    if (src == nullptr) {
        dst[0] = '\0';
    } else {
        // With len 8, "abc" gives 3 characters and 5 zeros; a longer src is cut at len without a
        // terminator, which the last line adds.
        std::strncpy(dst, src, len);
    }
    dst[len] = '\0';
}

double uptimeInSeconds(void) { return tessik::CTimer::uptimeInSeconds(); }
