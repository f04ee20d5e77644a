#include "tessik/debug/DebugAllocations.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/symbolication/LoaderFrames.h"
#include "tessik/base/CTimer.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/base/internal/StackTranslation.h"
#include "tessik/debug/DebugObject.h"
#include "tessik/debug/internal/AllocationRegistry.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

using tessik::debug::internal::AllocationRegistry;
using tessik::debug::internal::AllocatorLock;
using tessik::debug::internal::NotifierList;
using tessik::debug::internal::TrackedBlock;

signed char debugAllocations_gTrackAllocations = 1;
signed char debugAllocations_gStompAllocations = 0;
signed char debugAllocations_gCheckBlockListOnAllocation = 0;
signed char debugAllocations_gCheckBlockListOnDeallocation = 0;
signed char debugAllocations_gCheckAtExit = 1;

namespace {

constexpr unsigned long kPlainBlockOverhead = 2 * kDebugBlockInfoSize;
constexpr unsigned long kObjectOverhead = kDebugBlockInfoSize;
// The largest user size whose block, with its bookkeeping, fits in 32 bits.
constexpr unsigned long kLargestUserSize = UINT32_MAX - kPlainBlockOverhead;
constexpr unsigned char kNewBlockFill = 0xBB;
constexpr unsigned char kFreedBlockFill = 0xDD;
// The saved frames that the reports leave out: the crawl's and the allocator's own.
constexpr unsigned int kBlockStackSkip = 3;
constexpr unsigned int kObjectStackSkip = 2;
constexpr unsigned int kDumpLinesSkip = 2;
constexpr short kAllocated = 1;
constexpr short kReleased = 2;

// The switches are plain bytes for C callers; the allocator reads and writes
// them atomically, since any thread may flip them.
int valueOf(signed char &flag) { return std::atomic_ref<signed char>(flag).load(std::memory_order_relaxed); }
bool isOn(signed char &flag) { return valueOf(flag) != 0; }
int exchange(signed char &flag, signed char value) {
    return std::atomic_ref<signed char>(flag).exchange(value, std::memory_order_relaxed);
}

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
const TrackedBlock *findBlock(const void *address) {
    return registry() == nullptr ? nullptr : registry()->findBlock(address);
}
const TrackedBlock *findObject(const void *object) {
    return registry() == nullptr ? nullptr : registry()->findObject(object);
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
        std::memcpy(copyBehind(address, size), &record, sizeof record);
    }
}

// The ignoreLeaks value of a new tracked block; needs the AllocatorLock.
uint32_t ignoreLeaksFor(int asked) {
    if (asked != 0) {
        return static_cast<uint32_t>(asked);
    }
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
    if (registry.blocks().erase(key) + registry.objects().erase(key) > 0) {
        std::printf("*** debugAllocations_addTrack[%ld]: Found the address 0x%lx already in the list!\n", processId(),
                    hexadecimal(address));
    }
}

// The saved stack of an entry from index `from` on, as DumpSavedStackCrawl
// takes it; nothing when the entry has fewer addresses.
void dumpSavedStack(const TrackedBlock *tracked, unsigned int from) {
    if (tracked != nullptr && tracked->depth > from) {
        DumpSavedStackCrawl(tracked->returnAddresses + from, tracked->depth - from, 1);
    }
}

// The translated allocation stack of an entry, as the global test and the
// reports read it (one reference, the caller's; null when there is none).
NSArray *newAllocationStackLines(const TrackedBlock &tracked) {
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

// A block is global when, walking from the outermost frame in, a line shows
// the dynamic loader running static initializers.
bool showsLoaderInitializer(const NSArray *lines) {
    if (lines == nullptr) {
        return false;
    }
    const auto &markers = LoaderInitializerFrameMarkers();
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
    const char *mangled = typeid(*object).name();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || name == nullptr) {
        return mangled;
    }
    std::string result(name);
    std::free(name);
    return result;
}

// Counts a problem and prints the stack that explains it: the allocation
// stack when the record says its saved addresses are sound, else the
// current one.
void reportProblemStack(const DebugBlockInfo *info, const TrackedBlock *tracked, unsigned int skip, int *problems) {
    if (problems != nullptr) {
        ++*problems;
    }
    if (info != nullptr && info->secondSignature == kDebugBlockSignature) {
        std::puts("*** Allocation Stack for the object with the buffer overrun");
        dumpSavedStack(tracked, skip);
    } else {
        std::puts("*** CALL Stack for the object with the buffer overrun");
        DumpStackCrawl();
    }
}

enum class Removal { kRemoved, kUnknown, kDamaged };

struct RemovalResult {
    Removal outcome;
    unsigned long size;
};

// The locked removal of a plain block, then its 0xDD fill.
RemovalResult removeBlock(void *address, int fill) {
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
        auto &blocks = registry()->blocks();
        auto entry = blocks.find(reinterpret_cast<uintptr_t>(address));
        if (entry == blocks.end()) {
            return {Removal::kUnknown, 0};
        }
        if (debugAllocations_checkBlockIntegrity(address, nullptr) == 0) {
            return {Removal::kDamaged, 0};
        }
        size = entry->second.size;
        entry->second.info->signature = kDebugBlockFreedSignature;
        blocks.erase(entry);
    }
    if (fill != 0 && (isOn(debugAllocations_gTrackAllocations) || isOn(debugAllocations_gStompAllocations))) {
        std::memset(address, kFreedBlockFill, size);
    }
    return {Removal::kRemoved, size};
}

RemovalResult removeBlockAndNotify(void *address, int fill) {
    if (isOn(debugAllocations_gCheckBlockListOnDeallocation)) {
        debugAllocations_checkBlockList();
    }
    const RemovalResult result = removeBlock(address, fill);
    if (result.outcome == Removal::kRemoved) {
        debugAllocations_doNotify(kReleased, address, result.size + kPlainBlockOverhead);
    }
    return result;
}

RemovalResult removeObject(DebugObject *object) {
    if (object == nullptr || AllocatorLock::insideAllocator()) {
        return {Removal::kUnknown, 0};
    }
    AllocatorLock lock;
    if (registry() == nullptr) {
        return {Removal::kUnknown, 0};
    }
    auto &objects = registry()->objects();
    auto entry = objects.find(reinterpret_cast<uintptr_t>(object));
    if (entry == objects.end()) {
        return {Removal::kUnknown, 0};
    }
    if (debugAllocations_checkObjCBlockIntegrity(object, nullptr) == 0) {
        return {Removal::kDamaged, 0};
    }
    const unsigned long size = entry->second.size;
    entry->second.info->signature = kDebugBlockFreedSignature;
    objects.erase(entry);
    return {Removal::kRemoved, size};
}

RemovalResult removeObjectAndNotify(DebugObject *object) {
    if (isOn(debugAllocations_gCheckBlockListOnDeallocation)) {
        debugAllocations_checkBlockList();
    }
    const RemovalResult result = removeObject(object);
    if (result.outcome == Removal::kRemoved) {
        debugAllocations_doNotify(kReleased, object, result.size + kObjectOverhead);
    }
    return result;
}

// Without tracking, an unknown block is one made while tracking was off. A
// damaged block stays registered, so it is never given back.
bool mayGoBack(const RemovalResult &result) {
    return result.outcome == Removal::kRemoved ||
           (result.outcome == Removal::kUnknown && !isOn(debugAllocations_gTrackAllocations));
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
    if (findBlock(address) != nullptr) {
        printKeptBlock(address);
        return;
    }
    std::free(blockStart(address));
}

void printDumpEntry(uintptr_t key, const TrackedBlock &tracked, NSArray *lines) {
    std::printf("-- signature\t= 0x%lx\n", static_cast<unsigned long>(tracked.info->signature));
    std::printf("-- address\t\t= 0x%lx\n", static_cast<unsigned long>(key));
    std::printf("-- size\t\t\t= %ld\n", static_cast<long>(tracked.size));
    std::printf("-- ignoreLeaks\t= %s\n", tracked.info->ignoreLeaks != 0 ? "YES" : "NO");
    if (lines != nullptr && lines->count() > kDumpLinesSkip) {
        NSMutableArray *shown = NSMutableArray::array();
        for (unsigned long i = kDumpLinesSkip; i < lines->count(); ++i) {
            shown->addObject(lines->objectAtIndex(i));
        }
        PrintStack(shown);
        shown->release();
    }
    std::puts("------------------------");
}

} // namespace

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
    if (size > kLargestUserSize) {
        return nullptr;
    }
    void *start = std::malloc(size + kPlainBlockOverhead);
    if (start == nullptr) {
        return nullptr;
    }
    void *address = bytes(start) + kDebugBlockInfoSize;
    debugAllocations_addTrack(static_cast<DebugBlockInfo *>(start), address, size, ignoreLeaks, 1, 1);
    return address;
}

void *debug_calloc(unsigned long count, unsigned long size) {
    if (size != 0 && count > static_cast<unsigned long>(-1) / size) {
        return nullptr;
    }
    const unsigned long product = count * size;
    if (product > kLargestUserSize) {
        return nullptr;
    }
    void *address = debug_malloc_ignore(product, 0);
    if (address != nullptr) {
        std::memset(address, 0, product);
    }
    return address;
}

void *debug_realloc(void *address, unsigned long size) {
    void *block = debug_malloc(size);
    if (block == nullptr || address == nullptr) {
        return block;
    }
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
    if (mayGoBack(removeBlockAndNotify(address, 1))) {
        std::free(blockStart(address));
        return;
    }
    printKeptBlock(address);
}

bool tessik::debug::internal::removeObjectForRelease(DebugObject *object) {
    return mayGoBack(removeObjectAndNotify(object));
}

void debugAllocations_addTrack(DebugBlockInfo *info, void *address, unsigned long size, int ignoreLeaks,
                               int isPlainBlock, int fill) {
    if (info == nullptr || address == nullptr) {
        return;
    }
    // Nested calls go straight through: the registries belong to the outer call.
    if (AllocatorLock::insideAllocator()) {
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
        SaveStackCrawl(tracked.returnAddresses, kDebugMaxSavedReturnAddresses, &tracked.depth);
        writeRecord(info, address, size, tracked.depth, ignoreLeaksFor(ignoreLeaks), isPlainBlock != 0);
        auto &entries = isPlainBlock != 0 ? registry->blocks() : registry->objects();
        entries[reinterpret_cast<uintptr_t>(address)] = tracked;
    }
    debugAllocations_doNotify(kAllocated, address, size + (isPlainBlock != 0 ? kPlainBlockOverhead : kObjectOverhead));
}

unsigned long debugAllocations_removeTrack(void *address, int fill) { return removeBlockAndNotify(address, fill).size; }

unsigned long debugAllocations_removeTrackInternal(void *address, int fill) { return removeBlock(address, fill).size; }

unsigned long debugAllocations_removeObjCTrack(DebugObject *object) { return removeObjectAndNotify(object).size; }

unsigned long debugAllocations_removeObjCTrackInternal(DebugObject *object) { return removeObject(object).size; }

unsigned long debugAllocations_getBlockSize(void *address) {
    if (address == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findBlock(address);
    // With tracking on, memory in front of an unknown pointer is not ours to read.
    if (tracked == nullptr && isOn(debugAllocations_gTrackAllocations)) {
        return 0;
    }
    if (debugAllocations_checkBlockIntegrity(address, nullptr) == 0) {
        return 0;
    }
    return tracked != nullptr ? tracked->size : debugAllocations_getBlockPointer(address)->size;
}

unsigned long debugAllocations_getObjCBlockSize(DebugObject *object) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findObject(object);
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
    const TrackedBlock *tracked = findObject(object);
    return tracked == nullptr ? nullptr : tracked->info;
}

int debugAllocations_checkBlockIntegrity(void *address, int *problems) {
    if (address == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findBlock(address);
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

int debugAllocations_checkObjCBlockIntegrity(DebugObject *object, int *problems) {
    if (object == nullptr) {
        return 0;
    }
    AllocatorLock lock;
    const TrackedBlock *tracked = findObject(object);
    // Only the registry knows where an object's record lies.
    const DebugBlockInfo *info = tracked != nullptr ? tracked->info : nullptr;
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
        const TrackedBlock *tracked = findBlock(address);
        if (tracked == nullptr) {
            tracked = findObject(address);
        }
        if (tracked != nullptr && tracked->info == info) {
            translated = newAllocationStackLines(*tracked);
        }
    }
    const bool global = showsLoaderInitializer(translated);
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
            for (const auto &[key, tracked] : registry()->blocks()) {
                debugAllocations_checkBlockIntegrity(reinterpret_cast<void *>(key), &problems);
            }
            for (const auto &[key, tracked] : registry()->objects()) {
                debugAllocations_checkObjCBlockIntegrity(reinterpret_cast<DebugObject *>(key), &problems);
            }
        }
    }
    std::printf("*** debugAllocations_checkBlockList -- completed with %d problems found\n", problems);
}

void debugAllocations_checkForLeaks(void) {
    if (!isOn(debugAllocations_gCheckAtExit)) {
        return;
    }
    debugAllocations_checkBlockList();
    DebugLeakTotals totals{0, 0};
    int blockCount = 0;
    {
        AllocatorLock lock;
        if (registry() != nullptr) {
            for (const auto &entry : registry()->blocks()) {
                debugAllocations_checkForMemoryLeaksCallback(reinterpret_cast<const void *>(entry.first), &totals);
            }
            blockCount = totals.blockCount;
            totals.blockCount = 0;
            for (const auto &entry : registry()->objects()) {
                debugAllocations_checkForObjCMemoryLeaksCallback(reinterpret_cast<const void *>(entry.first), &totals);
            }
        }
    }
    if (totals.byteCount != 0) {
        std::puts("-----------------------------------------------------------");
        std::printf("debugAllocations_checkForLeaks: MEMORY LEAKS FOUND: Block count: %d, Bytes leaked: %ld\n",
                    blockCount + totals.blockCount, totals.byteCount);
    } else {
        std::puts("*** debugAllocations_checkForLeaks: no leaks found!");
    }
}

void debugAllocations_dumpBlockList(char skipGlobals) {
    AllocatorLock lock;
    if (registry() == nullptr) {
        return;
    }
    for (const auto &entry : registry()->blocks()) {
        debugAllocations_dumpListCallback(reinterpret_cast<const void *>(entry.first), &skipGlobals);
    }
    for (const auto &entry : registry()->objects()) {
        debugAllocations_dumpListObjCCallback(reinterpret_cast<const void *>(entry.first), &skipGlobals);
    }
}

void debugAllocations_checkForMemoryLeaksCallback(const void *address, void *totals) {
    auto *leaks = static_cast<DebugLeakTotals *>(totals);
    AllocatorLock lock;
    const TrackedBlock *tracked = findBlock(address);
    if (leaks == nullptr || tracked == nullptr || tracked->info->ignoreLeaks != 0) {
        return;
    }
    NSArray *lines = newAllocationStackLines(*tracked);
    if (!showsLoaderInitializer(lines)) {
        if (leaks->blockCount == 0) {
            std::puts("\n*** C/C++ memory leaks found\n----------------------------");
        }
        if (tracked->info->secondSignature == kDebugBlockSignature) {
            std::printf("\n*** Leak of C/C++ block (%ld bytes in size) allocated at address = 0x%lx\n",
                        static_cast<long>(tracked->size), hexadecimal(address));
            PrintStack(lines);
        } else {
            std::puts("\n*** Leak of C/C++ block -- but block is damaged. No stack trace available");
        }
        leaks->byteCount += tracked->size;
        leaks->blockCount += 1;
    }
    releaseLines(lines);
}

void debugAllocations_checkForObjCMemoryLeaksCallback(const void *object, void *totals) {
    auto *leaks = static_cast<DebugLeakTotals *>(totals);
    AllocatorLock lock;
    const TrackedBlock *tracked = findObject(object);
    if (leaks == nullptr || tracked == nullptr || tracked->info->ignoreLeaks != 0) {
        return;
    }
    if (leaks->blockCount == 0) {
        std::puts("\n*** Objective-C memory leaks found\n----------------------------------");
    }
    const std::string name = className(tracked->object);
    if (tracked->info->secondSignature == kDebugBlockSignature) {
        std::printf("\n*** Leak of ObjC Class called '%s' (%ld bytes in size) allocated at address = 0x%lx\n",
                    name.c_str(), static_cast<long>(tracked->size), hexadecimal(object));
        dumpSavedStack(tracked, kObjectStackSkip);
    } else {
        std::printf("\n*** Leak of ObjC Class called '%s' -- but block is damaged. No stack trace available\n",
                    name.c_str());
    }
    leaks->byteCount += tracked->size;
    leaks->blockCount += 1;
}

void debugAllocations_dumpListCallback(const void *address, void *skipGlobals) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findBlock(address);
    if (tracked == nullptr) {
        return;
    }
    NSArray *lines = newAllocationStackLines(*tracked);
    if (skipGlobals == nullptr || *static_cast<const char *>(skipGlobals) == 0 || !showsLoaderInitializer(lines)) {
        std::puts("-- C/C++ block");
        printDumpEntry(reinterpret_cast<uintptr_t>(address), *tracked, lines);
    }
    releaseLines(lines);
}

void debugAllocations_dumpListObjCCallback(const void *object, void *skipGlobals) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findObject(object);
    if (tracked == nullptr) {
        return;
    }
    NSArray *lines = newAllocationStackLines(*tracked);
    if (skipGlobals == nullptr || *static_cast<const char *>(skipGlobals) == 0 || !showsLoaderInitializer(lines)) {
        std::printf("-- ObjC class\t= %s\n", className(tracked->object).c_str());
        printDumpEntry(reinterpret_cast<uintptr_t>(object), *tracked, lines);
    }
    releaseLines(lines);
}

void debugAllocations_notifierCallback(DebugAllocationNotifier notifier, void *refcon, void *notification) {
    const auto *event = static_cast<const DebugNotification *>(notification);
    if (notifier != nullptr && event != nullptr) {
        notifier(event->kind, event->address, event->size, refcon);
    }
}

void debugAllocations_doNotify(short kind, void *address, unsigned long size) {
    std::shared_ptr<const NotifierList> notifiers;
    {
        AllocatorLock lock;
        notifiers = tessik::debug::internal::notifierSnapshot();
    }
    if (notifiers == nullptr) {
        return;
    }
    DebugNotification notification{kind, address, size};
    for (const auto &[notifier, refcon] : *notifiers) {
        debugAllocations_notifierCallback(notifier, refcon, &notification);
    }
}

void debugAllocations_ignoreLeak(void *address) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findBlock(address);
    if (tracked == nullptr) {
        return;
    }
    // Record and copy stay equal, so the block still checks as intact.
    const uint32_t ignore = 1;
    tracked->info->ignoreLeaks = ignore;
    std::memcpy(bytes(address) + tracked->size + offsetof(DebugBlockInfo, ignoreLeaks), &ignore, sizeof ignore);
}

void debugAllocations_ignoreObjCLeak(DebugObject *object) {
    AllocatorLock lock;
    if (const TrackedBlock *tracked = findObject(object); tracked != nullptr) {
        tracked->info->ignoreLeaks = 1;
    }
}

void debugAllocations_ignoreLeakBegin(void) {
    {
        AllocatorLock lock;
        ++tessik::debug::internal::processIgnoreScopeCount();
    }
    ++tessik::debug::internal::threadIgnoreScopeCount();
}

void debugAllocations_ignoreLeakEnd(void) {
    {
        AllocatorLock lock;
        int &processScopes = tessik::debug::internal::processIgnoreScopeCount();
        if (processScopes > 0) {
            --processScopes;
        } else {
            std::puts("*** debugAllocations_ignoreLeakEnd: can't decrement sIgnoreLeakScopeCount (already 0)");
        }
    }
    int &threadScopes = tessik::debug::internal::threadIgnoreScopeCount();
    if (threadScopes > 0) {
        --threadScopes;
    } else {
        std::puts("*** debugAllocations_ignoreLeakEnd: can't decrement threadData->scopeCount (already 0)");
    }
}

void ignoreLeak(void *address) { debugAllocations_ignoreLeak(address); }
void ignoreLeakBegin(void) { debugAllocations_ignoreLeakBegin(); }
void ignoreLeakEnd(void) { debugAllocations_ignoreLeakEnd(); }

void debugAllocations_installNotifier(DebugAllocationNotifier notifier, void *refcon) {
    if (notifier == nullptr) {
        return;
    }
    AllocatorLock lock;
    auto current = tessik::debug::internal::notifierSnapshot();
    auto list = current == nullptr ? std::make_shared<NotifierList>() : std::make_shared<NotifierList>(*current);
    if (std::any_of(list->begin(), list->end(), [&](const auto &entry) { return entry.first == notifier; })) {
        return;
    }
    list->emplace_back(notifier, refcon);
    tessik::debug::internal::replaceNotifiers(std::move(list));
}

void debugAllocations_removeNotifier(DebugAllocationNotifier notifier) {
    AllocatorLock lock;
    auto current = tessik::debug::internal::notifierSnapshot();
    if (current == nullptr) {
        return;
    }
    auto list = std::make_shared<NotifierList>(*current);
    std::erase_if(*list, [&](const auto &entry) { return entry.first == notifier; });
    tessik::debug::internal::replaceNotifiers(std::move(list));
}

void debugAllocations_safeStringCopy(char *dst, const char *src, unsigned long len) {
    if (dst == nullptr) {
        return;
    }
    if (src == nullptr) {
        dst[0] = '\0';
    } else {
        std::strncpy(dst, src, len);
    }
    dst[len] = '\0';
}

double uptimeInSeconds(void) { return tessik::CTimer::uptimeInSeconds(); }
