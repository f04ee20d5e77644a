/*
 * Verifies the records of tracked blocks and objects, one at a time or across the registry, and
 * finds out whether a block was allocated under a loader initializer. A check looks the address up
 * under AllocatorLock, tests the record's signature and, for a plain block, compares the record
 * with its copy behind the user bytes. Failures go through reportProblemStack, which raises the
 * caller's counter and picks the stack to print. The functions nest, so AllocatorLock has to let
 * the thread that holds it take it again.
 */
#include "tessik/debug/DebugAllocations.h"

#include "platform/objc/NSArray.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/debug/internal/AllocatorSteps.h"

#include <cstdio>
#include <cstring>

using tessik::debug::internal::AllocatorLock;
using tessik::debug::internal::EntryKind;
using tessik::debug::internal::TrackedBlock;
using namespace tessik::debug::internal;

namespace {

// Counts a problem and prints the stack that explains it: the allocation
// stack when the record says its saved addresses are sound, else the
// current one.
void reportProblemStack(const DebugBlockInfo *info, const TrackedBlock *tracked, unsigned int skip, int *problems) {
    // Callers that want just the verdict, such as debugAllocations_getBlockSize, pass null.
    if (problems != nullptr) {
        ++*problems;
    }
    // The second signature decides, because the first may already be the freed mark; info is null
    // for an unregistered object.
    if (info != nullptr && info->secondSignature == kDebugBlockSignature) {
        std::puts("*** Allocation Stack for the object with the buffer overrun");
        dumpSavedStack(tracked, skip);
    } else {
        std::puts("*** CALL Stack for the object with the buffer overrun");
        DumpStackCrawl();
    }
}

} // namespace

int debugAllocations_checkBlockIntegrity(void *address, int *problems) {
    if (address == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kBlock, address);
    // Plain arithmetic on the address, so the 80 bytes in front of it must be readable even when
    // no entry was found.
    const DebugBlockInfo *info = debugAllocations_getBlockPointer(address);
    switch (info->signature) {
    case kDebugBlockFreedSignature:
        std::printf("*** debugAllocations_checkBlockIntegrity[%ld]: HEY! this is a deallocated object (address = "
                    "0x%lx!\n",
                    processId(), hexadecimal(address));
        break;
    case kDebugBlockSignature: {
        // The registry's size: the record's own may be what was overwritten.
        const unsigned long size = tracked != nullptr ? tracked->size : info->size;
        // For a size of 100 the copy starts at address + 100; one differing byte among the 80
        // fails the block.
        if (std::memcmp(info, copyBehind(address, size), sizeof *info) == 0) {
            return 1;
        }
        std::printf("*** debugAllocations_checkBlockIntegrity[%ld]: BUFFER OVERRUN: Block Info for 0x%lx doesn't "
                    "match the cached copy!\n",
                    processId(), hexadecimal(address));
        break;
    }
    default:
        std::printf("*** debugAllocations_checkBlockIntegrity[%ld]: signature not valid, the block at 0x%lx will not "
                    "be freed.\n",
                    processId(), hexadecimal(address));
        break;
    }
    reportProblemStack(info, tracked, kBlockStackSkip, problems);
    return 0;
}

// With no copy to compare, an object passes on its first signature alone.
int debugAllocations_checkObjCBlockIntegrity(DebugObject *object, int *problems) {
    if (object == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kObject, object);
    // Only the registry knows where an object's record lies.
    const DebugBlockInfo *info = tracked != nullptr ? tracked->info : nullptr;
    // 0 stands for an unregistered object, which then takes the invalid-signature branch below.
    const uint32_t signature = info != nullptr ? info->signature : 0;
    if (signature == kDebugBlockSignature) {
        return 1;
    }
    if (signature == kDebugBlockFreedSignature) {
        std::printf("*** debugAllocations_checkObjCBlockIntegrity[%ld]: HEY! this is a deallocated object at 0x%lx!\n",
                    processId(), hexadecimal(object));
    } else {
        std::printf("*** debugAllocations_checkObjCBlockIntegrity[%ld]: POSSIBLE BUFFER OVERRUN: signature not "
                    "valid, the block at 0x%lx will not be freed.\n",
                    processId(), hexadecimal(object));
    }
    reportProblemStack(info, tracked, kObjectStackSkip, problems);
    return 0;
}

bool debugAllocations_isGlobalObject(DebugBlockInfo *info, NSArray **lines) {
    NSArray *translated = nullptr;
    if (info != nullptr) {
        AllocatorLock lock;
        const void *address = reinterpret_cast<const void *>(static_cast<uintptr_t>(info->address));
        const TrackedBlock *tracked = findEntry(EntryKind::kBlock, address);
        if (tracked == nullptr) {
            tracked = findEntry(EntryKind::kObject, address);
        }
        // The address comes from the record itself, so the entry counts only if it points back to
        // this same record.
        if (tracked != nullptr && tracked->info == info) {
            translated = newAllocationStackLines(*tracked);
        }
    }
    const bool global = showsLoaderInitializer(translated);
    // The translated lines are owned here: handed over autoreleased when asked for, released
    // otherwise.
    if (lines != nullptr) {
        *lines = translated == nullptr ? nullptr : static_cast<NSArray *>(translated->autorelease());
    } else {
        releaseLines(translated);
    }
    return global;
}

void debugAllocations_checkBlockList(void) {
    int problems = 0;
    {
        AllocatorLock lock;
        if (registry() != nullptr) {
            // Text printed by a check may allocate, but such nested calls leave the registry
            // untouched, so the walk stays valid.
            for (const EntryKind kind : kEntryKinds) {
                for (const auto &entry : entriesOf(*registry(), kind)) {
                    checkEntryIntegrity(kind, reinterpret_cast<void *>(entry.first), &problems);
                }
            }
        }
    }
    std::printf("*** debugAllocations_checkBlockList -- completed with %d problems found\n", problems);
}
