// The tracking allocator: a debugging allocator for client code, exported
// with plain (C) names so that code outside the framework can call it.
//
// A block from debug_malloc, debug_calloc or debug_realloc is one system
// allocation of the user size plus 160 bytes: an 80-byte DebugBlockInfo
// record, the user block (16-byte aligned, at the start plus 80), then a
// byte-for-byte copy of the record, so that a write past the end shows. An
// object of a DebugObject class carries its record (no copy) directly behind
// its instance, in 80 extra bytes. While tracking is on, each block and object
// is registered with its size and the return addresses of the allocating
// call; new plain blocks read 0xBB in every byte and released ones 0xDD.
//
// Records on this 64-bit host: the address is a 64-bit field, and the 14
// return addresses (64-bit values) no longer fit in 80 bytes, so they are kept
// with the block's size in the allocator's registry entry, not in the record.
// Reports and dumps show the whole saved crawl, with the usual skips of the
// allocator's own frames. Integrity checks of a registered block take its
// size from the registry, not from the record they check.
//
// A block made while tracking is off still gets its record (size and
// signatures) and copy, so debug_realloc keeps its contents; it is neither
// registered nor checked, and debug_free gives it back unchecked as long as
// tracking stays off. With tracking on, a pointer the registry does not know
// (such a block, or one from plain malloc) is never read: its size is 0,
// debug_realloc copies nothing from it, and debug_free refuses it. The
// same holds for blocks asked for while the calling thread is inside the
// allocator (a report printing to a stream that allocates, for instance):
// they go straight through instead of waiting for the allocator's own lock,
// and they are not announced to notifiers. Such a nested release gives an
// unregistered block straight back; a registered one cannot leave the
// registry then and is reported and kept.
//
// A block whose check fails stays registered and is never given back, also
// while tracking is off.
//
// The allocator's own text goes to the standard output; the stack lines
// inside its reports are the stack crawl's (tessik/base/StackCrawl.h) and go
// to the standard error. Every function may be called from any thread;
// notifiers are never called with the allocator's lock held. Nothing throws.
// With debugAllocations_gCheckAtExit set at the first tracked allocation, the
// leak report (debugAllocations_checkForLeaks) runs at process exit.
#pragma once

#include <cstdint>

class DebugObject;
class NSArray;

// The bookkeeping record of a tracked block or object, in the host's byte
// order. Reserved bytes are zero.
struct DebugBlockInfo {
    uint32_t signature; // kDebugBlockSignature while live, kDebugBlockFreedSignature once freed
    uint32_t reserved0;
    uint64_t address;         // the user address
    uint32_t size;            // the user size (an object's instance size)
    uint32_t secondSignature; // kDebugBlockSignature: the saved return addresses are trusted
    uint8_t reserved1[48];
    uint32_t depth;       // the number of return addresses saved in the registry
    uint32_t ignoreLeaks; // 1: left out of leak reports
};

inline constexpr uint32_t kDebugBlockSignature = 0x53546D70; // "STmp"
inline constexpr uint32_t kDebugBlockFreedSignature = 0xDDDDDDDD;
inline constexpr unsigned long kDebugBlockInfoSize = 80;
inline constexpr unsigned int kDebugMaxSavedReturnAddresses = 14;
static_assert(sizeof(DebugBlockInfo) == kDebugBlockInfoSize, "the record is 80 bytes");

// Called with kind 1 after an allocation (also while tracking is off) and 2
// after the release of a tracked block, with the user address or the object,
// the user size plus the bookkeeping (160 for a plain block, 80 for an
// object), and the value given at installation.
typedef void (*DebugAllocationNotifier)(short kind, void *address, unsigned long size, void *refcon);

// The context of the leak callbacks: leaks counted so far and their bytes.
struct DebugLeakTotals {
    int blockCount;
    long byteCount;
};

// The context of debugAllocations_notifierCallback.
struct DebugNotification {
    short kind;
    void *address;
    unsigned long size;
};

extern "C" {

// Switches: 0 off, anything else on. Each setter returns the previous value.
extern signed char debugAllocations_gTrackAllocations;             // 1: record, register, check
extern signed char debugAllocations_gStompAllocations;             // 0: fill with 0xDD even untracked
extern signed char debugAllocations_gCheckBlockListOnAllocation;   // 0
extern signed char debugAllocations_gCheckBlockListOnDeallocation; // 0
extern signed char debugAllocations_gCheckAtExit;                  // 1: exit report; leak report at all
int debugAllocations_setDoTrackAllocations(signed char value);
int debugAllocations_getDoTrackAllocations(void);
int debugAllocations_setDoStompAllocations(signed char value);
int debugAllocations_getDoStompAllocations(void);
int debugAllocations_setDoCheckBlockListOnAllocation(signed char value);
int debugAllocations_getDoCheckBlockListOnAllocation(void);
int debugAllocations_setDoCheckBlockListOnDeallocation(signed char value);
int debugAllocations_getDoCheckBlockListOnDeallocation(void);
int debugAllocations_setDoCheckAtExit(signed char value);
int debugAllocations_getDoCheckAtExit(void);

// Null when the system has no memory or when the size with its 160 bytes
// does not fit in 32 bits (debug_calloc: count x size, checked in 64 bits).
void *debug_malloc(unsigned long size);
void *debug_malloc_ignore(unsigned long size, signed char ignoreLeaks);
void *debug_calloc(unsigned long count, unsigned long size);
// A new block holding min(old size, size) bytes of the old one (none of a
// damaged one), which is then freed; null (old block untouched) on failure.
void *debug_realloc(void *address, unsigned long size);
// Null does nothing. A block that is damaged, or unknown while tracking is
// on, is reported and kept.
void debug_free(void *address);

// Tracking primitives. The sizes returned are 0 for an unknown or damaged block.
void debugAllocations_addTrack(DebugBlockInfo *info, void *address, unsigned long size, int ignoreLeaks,
                               int isPlainBlock, int fill);
unsigned long debugAllocations_removeTrack(void *address, int fill);
unsigned long debugAllocations_removeObjCTrack(DebugObject *object);
unsigned long debugAllocations_removeTrackInternal(void *address, int fill);
unsigned long debugAllocations_removeObjCTrackInternal(DebugObject *object);
unsigned long debugAllocations_getBlockSize(void *address);
unsigned long debugAllocations_getObjCBlockSize(DebugObject *object);
// The record of a plain block: address - 80.
DebugBlockInfo *debugAllocations_getBlockPointer(void *address);
// The record behind a registered object; null for an object not registered.
DebugBlockInfo *debugAllocations_getObjCBlockPointer(DebugObject *object);
// 1 for an intact block; otherwise the problem and a stack are printed, the
// count at problems (when not null) goes up by 1, and the result is 0.
int debugAllocations_checkBlockIntegrity(void *address, int *problems);
int debugAllocations_checkObjCBlockIntegrity(DebugObject *object, int *problems);
// True for a registered block allocated while the dynamic loader ran static
// initializers; *lines (when lines is not null) receives its translated
// allocation stack, autoreleased.
bool debugAllocations_isGlobalObject(DebugBlockInfo *info, NSArray **lines);

// Reports.
void debugAllocations_checkBlockList(void);
void debugAllocations_checkForLeaks(void);
void debugAllocations_dumpBlockList(char skipGlobals);

// The per-entry steps of the reports and of the notification.
void debugAllocations_checkForMemoryLeaksCallback(const void *address, void *totals);
void debugAllocations_checkForObjCMemoryLeaksCallback(const void *object, void *totals);
void debugAllocations_dumpListCallback(const void *address, void *skipGlobals);
void debugAllocations_dumpListObjCCallback(const void *object, void *skipGlobals);
void debugAllocations_notifierCallback(DebugAllocationNotifier notifier, void *refcon, void *notification);
void debugAllocations_doNotify(short kind, void *address, unsigned long size);

// Leak exclusion: of one block or object, or of every block the calling
// thread allocates while it has an ignore scope open (scopes nest).
void debugAllocations_ignoreLeak(void *address);
void debugAllocations_ignoreObjCLeak(DebugObject *object);
void debugAllocations_ignoreLeakBegin(void);
void debugAllocations_ignoreLeakEnd(void);
void ignoreLeak(void *address);
void ignoreLeakBegin(void);
void ignoreLeakEnd(void);

// A notifier already installed keeps its first reference value.
void debugAllocations_installNotifier(DebugAllocationNotifier notifier, void *refcon);
void debugAllocations_removeNotifier(DebugAllocationNotifier notifier);

// Copies at most len bytes of src and always writes a zero at dst[len] (dst
// holds len + 1 bytes); a null src leaves dst empty.
void debugAllocations_safeStringCopy(char *dst, const char *src, unsigned long len);
// The host's microsecond clock (monotonic) in seconds.
double uptimeInSeconds(void);

} // extern "C"
