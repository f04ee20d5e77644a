/*
 * Prints the leak report and the registry dump. debugAllocations_checkForLeaks first checks the
 * whole list, then hands the entries to reportLeak, which prints leaks and adds them to a
 * DebugLeakTotals; debugAllocations_dumpBlockList does a similar walk with dumpEntry. The exported
 * callbacks run these steps for a single address. A step takes AllocatorLock again and looks its
 * entry up by address, so it works both inside a walk and on its own.
 */
#include "tessik/debug/DebugAllocations.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSMutableArray.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/debug/internal/AllocatorSteps.h"

#include <cstdio>
#include <string>

using tessik::debug::internal::AllocatorLock;
using tessik::debug::internal::EntryKind;
using tessik::debug::internal::TrackedBlock;
using namespace tessik::debug::internal;

namespace {

// Leading lines of a translated stack that a dump leaves out, so 10 lines show as 8.
constexpr unsigned int kDumpLinesSkip = 2;

// What a leak report says of a kind: the heading before the first leak, and
// the line of one leak, intact or damaged.
void printLeakHeading(EntryKind kind) {
    std::puts(kind == EntryKind::kBlock ? "\n*** C/C++ memory leaks found\n----------------------------"
                                        : "\n*** Objective-C memory leaks found\n----------------------------------");
}

void printLeak(EntryKind kind, const void *address, const TrackedBlock &tracked, NSArray *lines) {
    // The second signature vouches for the saved return addresses; without it neither stack nor
    // size is printed.
    const bool intact = tracked.info->secondSignature == kDebugBlockSignature;
    if (kind == EntryKind::kBlock) {
        if (!intact) {
            std::puts("\n*** Leak of C/C++ block -- but block is damaged. No stack trace available");
            return;
        }
        std::printf("\n*** Leak of C/C++ block (%ld bytes in size) allocated at address = 0x%lx\n",
                    static_cast<long>(tracked.size), hexadecimal(address));
        PrintStack(lines);
        return;
    }
    // The class is found through the registry's object pointer, not the record, so an object with
    // a damaged record can still be named.
    const std::string name = className(tracked.object);
    if (!intact) {
        std::printf("\n*** Leak of ObjC Class called '%s' -- but block is damaged. No stack trace available\n",
                    name.c_str());
        return;
    }
    std::printf("\n*** Leak of ObjC Class called '%s' (%ld bytes in size) allocated at address = 0x%lx\n", name.c_str(),
                static_cast<long>(tracked.size), hexadecimal(address));
    // Objects reach here with null lines, so the stack is printed from the saved addresses
    // instead.
    dumpSavedStack(&tracked, kObjectStackSkip);
}

// Reports the entry at address as a leak and counts it, unless it is
// ignored or, for a plain block, global.
void reportLeak(EntryKind kind, const void *address, DebugLeakTotals *leaks) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(kind, address);
    // The ignore mark is read from the record in memory, where debugAllocations_ignoreLeak writes
    // it, not from the registry entry.
    if (leaks == nullptr || tracked == nullptr || tracked->info->ignoreLeaks != 0) {
        return;
    }
    // Translated before the loader test, which needs the lines; this function owns them and
    // releases them on both outcomes.
    NSArray *lines = kind == EntryKind::kBlock ? newAllocationStackLines(*tracked) : nullptr;
    if (!showsLoaderInitializer(lines)) {
        // Zero means no leak of this kind yet, which holds because the walk resets the count
        // between kinds and the increment follows the print.
        if (leaks->blockCount == 0) {
            printLeakHeading(kind);
        }
        printLeak(kind, address, *tracked, lines);
        leaks->byteCount += tracked->size;
        leaks->blockCount += 1;
    }
    releaseLines(lines);
}

void printDumpEntry(uintptr_t key, const TrackedBlock &tracked, NSArray *lines) {
    std::printf("-- signature\t= 0x%lx\n", static_cast<unsigned long>(tracked.info->signature));
    std::printf("-- address\t\t= 0x%lx\n", static_cast<unsigned long>(key));
    std::printf("-- size\t\t\t= %ld\n", static_cast<long>(tracked.size));
    std::printf("-- ignoreLeaks\t= %s\n", tracked.info->ignoreLeaks != 0 ? "YES" : "NO");
    // With two lines or fewer nothing is left after the skip, and the entry prints without a
    // stack.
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

// Prints the entry at address, unless skipGlobals asks to leave out a global one.
void dumpEntry(EntryKind kind, const void *address, const void *skipGlobals) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(kind, address);
    if (tracked == nullptr) {
        return;
    }
    NSArray *lines = newAllocationStackLines(*tracked);
    // A null pointer or a zero character asks for everything; the stack is examined only when
    // globals are to be skipped.
    if (skipGlobals == nullptr || *static_cast<const char *>(skipGlobals) == 0 || !showsLoaderInitializer(lines)) {
        if (kind == EntryKind::kBlock) {
            std::puts("-- C/C++ block");
        } else {
            std::printf("-- ObjC class\t= %s\n", className(tracked->object).c_str());
        }
        printDumpEntry(reinterpret_cast<uintptr_t>(address), *tracked, lines);
    }
    releaseLines(lines);
}

} // namespace

void debugAllocations_checkForLeaks(void) {
    // The exit switch gates direct calls too, not just the run at exit.
    if (!isOn(debugAllocations_gCheckAtExit)) {
        return;
    }
    debugAllocations_checkBlockList();
    DebugLeakTotals totals{0, 0};
    int blockCount = 0;
    {
        AllocatorLock lock;
        if (registry() != nullptr) {
            // Each kind has its own heading, shown before its first leak.
            for (const EntryKind kind : kEntryKinds) {
                for (const auto &entry : entriesOf(*registry(), kind)) {
                    reportLeak(kind, reinterpret_cast<const void *>(entry.first), &totals);
                }
                // Three leaked blocks and two objects give 3, a reset to 0, then 2, summing to 5;
                // byteCount runs on across kinds.
                blockCount += totals.blockCount;
                totals.blockCount = 0;
            }
        }
    }
    if (totals.byteCount != 0) {
        std::puts("-----------------------------------------------------------");
        std::printf("debugAllocations_checkForLeaks: MEMORY LEAKS FOUND: Block count: %d, Bytes leaked: %ld\n",
                    blockCount, totals.byteCount);
    } else {
        std::puts("*** debugAllocations_checkForLeaks: no leaks found!");
    }
}

void debugAllocations_dumpBlockList(char skipGlobals) {
    // Held for the whole walk so that no other thread changes the registry between entries.
    AllocatorLock lock;
    if (registry() == nullptr) {
        return;
    }
    for (const EntryKind kind : kEntryKinds) {
        for (const auto &entry : entriesOf(*registry(), kind)) {
            dumpEntry(kind, reinterpret_cast<const void *>(entry.first), &skipGlobals);
        }
    }
}

void debugAllocations_checkForMemoryLeaksCallback(const void *address, void *totals) {
    // Null totals make this return without a report.
    reportLeak(EntryKind::kBlock, address, static_cast<DebugLeakTotals *>(totals));
}

void debugAllocations_checkForObjCMemoryLeaksCallback(const void *object, void *totals) {
    reportLeak(EntryKind::kObject, object, static_cast<DebugLeakTotals *>(totals));
}

void debugAllocations_dumpListCallback(const void *address, void *skipGlobals) {
    dumpEntry(EntryKind::kBlock, address, skipGlobals);
}

void debugAllocations_dumpListObjCCallback(const void *object, void *skipGlobals) {
    dumpEntry(EntryKind::kObject, object, skipGlobals);
}
