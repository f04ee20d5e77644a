// The steps that the tracking allocator's entry points, checks, reports and
// notifiers share: the bookkeeping sizes and fills, the switches read
// atomically, the registry look-ups and removal for either kind of entry (a
// plain block or an object), and the stack lines of an entry.
#pragma once

#include "tessik/debug/DebugAllocations.h"
#include "tessik/debug/internal/AllocationRegistry.h"

#include <cstdint>
#include <string>

class NSArray;

namespace tessik::debug::internal {

inline constexpr unsigned long kPlainBlockOverhead = 2 * kDebugBlockInfoSize;
inline constexpr unsigned long kObjectOverhead = kDebugBlockInfoSize;
inline constexpr unsigned char kFreedBlockFill = 0xDD;
// The saved frames that the reports leave out: the crawl's and the allocator's own.
inline constexpr unsigned int kBlockStackSkip = 3;
inline constexpr unsigned int kObjectStackSkip = 2;
inline constexpr short kAllocated = 1;
inline constexpr short kReleased = 2;

// The switches are plain bytes for C callers; the allocator reads and writes
// them atomically, since any thread may flip them.
int valueOf(signed char &flag);
bool isOn(signed char &flag);

long processId();
unsigned long hexadecimal(const void *address);
unsigned char *bytes(void *address);
// The start of a plain block: its record, in front of the user address.
void *blockStart(void *address);
// A plain block's copy of its record, behind its size bytes.
DebugBlockInfo *copyBehind(void *address, unsigned long size);

// A plain block (malloc family) or an object (DebugObject).
enum class EntryKind { kBlock, kObject };
inline constexpr EntryKind kEntryKinds[] = {EntryKind::kBlock, EntryKind::kObject};

AllocationRegistry *registry();
// The entries of kind; needs the AllocatorLock.
BlockMap &entriesOf(AllocationRegistry &registry, EntryKind kind);
// The entry at address, null when the registry does not know it; needs the AllocatorLock.
const TrackedBlock *findEntry(EntryKind kind, const void *address);
// debugAllocations_checkBlockIntegrity or its object twin.
int checkEntryIntegrity(EntryKind kind, void *address, int *problems);
unsigned long overheadOf(EntryKind kind);

enum class Removal { kRemoved, kUnknown, kDamaged };
struct RemovalResult {
    Removal outcome;
    unsigned long size;
};
// The locked removal of an entry and, for a plain block asked to, its 0xDD
// fill; with notification, the list check the switch asks for before and
// the release notice after.
RemovalResult removeEntry(EntryKind kind, void *address, int fill);
RemovalResult removeEntryAndNotify(EntryKind kind, void *address, int fill);
// Without tracking, an unknown block is one made while tracking was off. A
// damaged block stays registered, so it is never given back.
bool mayGoBack(const RemovalResult &result);

// The saved stack of an entry from index `from` on, as DumpSavedStackCrawl
// takes it; nothing when the entry has fewer addresses.
void dumpSavedStack(const TrackedBlock *tracked, unsigned int from);
// The translated allocation stack of an entry, as the global test and the
// reports read it (one reference, the caller's; null when there is none).
NSArray *newAllocationStackLines(const TrackedBlock &tracked);
void releaseLines(NSArray *lines);
// A block is global when, walking from the outermost frame in, a line shows
// the dynamic loader running static initializers.
bool showsLoaderInitializer(const NSArray *lines);
// The demangled class name of a tracked object.
std::string className(const DebugObject *object);

} // namespace tessik::debug::internal
