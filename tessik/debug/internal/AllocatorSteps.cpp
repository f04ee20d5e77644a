/*
 * Carries out the shared steps of the tracking allocator: finding and removing entries, deciding
 * whether memory may be freed, and turning saved addresses into readable stack lines. An EntryKind
 * picks the registry map, the integrity check and the overhead, so plain blocks and objects go
 * through the same removal. A release runs through removeEntryAndNotify and removeEntry, and
 * mayGoBack then turns the outcome into a yes or no for freeing.
 */
#include "tessik/debug/internal/AllocatorSteps.h"

#include "platform/objc/NSArray.h"
#include "platform/symbolication/LoaderFrames.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/base/internal/StackTranslation.h"
#include "tessik/debug/DebugObject.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace tessik::debug::internal {

// Relaxed order makes the read itself atomic but orders no other memory access, so a switch seen
// as on says nothing about data written before it was set.
int valueOf(signed char &flag) { return std::atomic_ref<signed char>(flag).load(std::memory_order_relaxed); }
bool isOn(signed char &flag) { return valueOf(flag) != 0; }

long processId() { return static_cast<long>(getpid()); }
unsigned long hexadecimal(const void *address) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address));
}
unsigned char *bytes(void *address) { return static_cast<unsigned char *>(address); }
void *blockStart(void *address) { return bytes(address) - kDebugBlockInfoSize; }
DebugBlockInfo *copyBehind(void *address, unsigned long size) {
    return reinterpret_cast<DebugBlockInfo *>(bytes(address) + size);
}

AllocationRegistry *registry() { return AllocationRegistry::existing(); }

BlockMap &entriesOf(AllocationRegistry &registry, EntryKind kind) {
    return kind == EntryKind::kBlock ? registry.blocks() : registry.objects();
}

const TrackedBlock *findEntry(EntryKind kind, const void *address) {
    if (registry() == nullptr) {
        return nullptr;
    }
    return kind == EntryKind::kBlock ? registry()->findBlock(address) : registry()->findObject(address);
}

int checkEntryIntegrity(EntryKind kind, void *address, int *problems) {
    return kind == EntryKind::kBlock
               ? debugAllocations_checkBlockIntegrity(address, problems)
               : debugAllocations_checkObjCBlockIntegrity(static_cast<DebugObject *>(address), problems);
}

unsigned long overheadOf(EntryKind kind) { return kind == EntryKind::kBlock ? kPlainBlockOverhead : kObjectOverhead; }

RemovalResult removeEntry(EntryKind kind, void *address, int fill) {
    // A nested call must not change the registries that the outer call walks.
    if (address == nullptr || AllocatorLock::insideAllocator()) {
        return {Removal::kUnknown, 0};
    }
    unsigned long size = 0;
    {
        AllocatorLock lock;
        if (registry() == nullptr) {
            return {Removal::kUnknown, 0};
        }
        BlockMap &entries = entriesOf(*registry(), kind);
        auto entry = entries.find(reinterpret_cast<uintptr_t>(address));
        if (entry == entries.end()) {
            return {Removal::kUnknown, 0};
        }
        // Checked before anything changes, so a damaged entry stays registered with its record as
        // it was. The check runs with the lock held and can take it again, because AllocatorLock
        // nests on one thread.
        if (checkEntryIntegrity(kind, address, nullptr) == 0) {
            return {Removal::kDamaged, 0};
        }
        // Size and signature are dealt with first because erase destroys the map node that entry
        // refers to.
        size = entry->second.size;
        entry->second.info->signature = kDebugBlockFreedSignature;
        entries.erase(entry);
    }
    // Runs after the lock is dropped, which works because the entry is already out of the map.
    // Only the size user bytes are overwritten, so the freed signature in the record in front of
    // them survives.
    if (kind == EntryKind::kBlock && fill != 0 &&
        (isOn(debugAllocations_gTrackAllocations) || isOn(debugAllocations_gStompAllocations))) {
        std::memset(address, kFreedBlockFill, size);
    }
    return {Removal::kRemoved, size};
}

RemovalResult removeEntryAndNotify(EntryKind kind, void *address, int fill) {
    // The list check comes before the removal so that it still covers the block being released.
    // The notice goes out after the lock is dropped and counts the overhead: with records of 80
    // bytes, a plain block of 100 bytes is reported as 260, an object of 100 as 180.
    if (isOn(debugAllocations_gCheckBlockListOnDeallocation)) {
        debugAllocations_checkBlockList();
    }
    const RemovalResult result = removeEntry(kind, address, fill);
    if (result.outcome == Removal::kRemoved) {
        debugAllocations_doNotify(kReleased, address, result.size + overheadOf(kind));
    }
    return result;
}

bool mayGoBack(const RemovalResult &result) {
    return result.outcome == Removal::kRemoved ||
           (result.outcome == Removal::kUnknown && !isOn(debugAllocations_gTrackAllocations));
}

void dumpSavedStack(const TrackedBlock *tracked, unsigned int from) {
    if (tracked != nullptr && tracked->depth > from) {
        DumpSavedStackCrawl(tracked->returnAddresses + from, tracked->depth - from, 1);
    }
}

NSArray *newAllocationStackLines(const TrackedBlock &tracked) {
    // Guards the unsigned subtraction below: a depth of 3 or less gives null, a depth of 10 gives
    // the 7 addresses from index 3 on.
    if (tracked.depth <= kBlockStackSkip) {
        return nullptr;
    }
    return tessik::internal::newTranslatedSavedStackCrawl(tracked.returnAddresses + kBlockStackSkip,
                                                          tracked.depth - kBlockStackSkip, true);
}

void releaseLines(NSArray *lines) {
    if (lines != nullptr) {
        lines->release();
    }
}

bool showsLoaderInitializer(const NSArray *lines) {
    if (lines == nullptr) {
        return false;
    }
    const auto &markers = LoaderInitializerFrameMarkers();
    // The test comes before the decrement, so three lines are visited as 2, 1, 0 and the unsigned
    // index is not used after it wraps.
    for (unsigned long i = lines->count(); i-- > 0;) {
        const std::string line = lines->objectAtIndex(i)->description();
        if (std::any_of(markers.begin(), markers.end(),
                        [&](const std::string &marker) { return line.find(marker) != std::string::npos; })) {
            return true;
        }
    }
    return false;
}

std::string className(const DebugObject *object) {
    // Dereferencing a polymorphic object gives its dynamic class, not DebugObject, so the object
    // must still be alive; a null pointer would throw std::bad_typeid.
    const char *mangled = typeid(*object).name();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || name == nullptr) {
        return mangled;
    }
    std::string result(name);
    // __cxa_demangle returns a malloc buffer that the caller owns, hence the copy into result and
    // free rather than delete.
    std::free(name);
    return result;
}

} // namespace tessik::debug::internal
