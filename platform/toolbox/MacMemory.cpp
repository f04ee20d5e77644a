/*
 * Keeps each handle as a small malloc'd block whose first member points at separately malloc'd
 * bytes, so resizing can move the bytes while the handle's own address stays put. NewHandle
 * returns the address of that first member, and the other calls cast it back to reach the size and
 * state. Each thread has its own last status, which the handle calls overwrite and MemError reads
 * without clearing.
 */
#include "platform/toolbox/MacMemory.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// A handle is the address of its block's first member, the master pointer.
struct HandleBlock {
    Ptr masterPointer;
    Size size;
    SInt8 state;
};
// Only a standard-layout struct is sure to share its address with its first member, which the cast
// in blockOf relies on; masterPointer must therefore stay first.
static_assert(std::is_standard_layout_v<HandleBlock>);

thread_local OSErr tLastMemoryError = noErr;

void record(OSErr status) { tLastMemoryError = status; }

HandleBlock *blockOf(Handle handle) { return reinterpret_cast<HandleBlock *>(handle); }

// The bytes of an empty handle still have an address of their own, so a
// master pointer is never null.
Ptr allocateBytes(Size byteCount) { return static_cast<Ptr>(std::malloc(byteCount > 0 ? byteCount : 1)); }

} // namespace

Handle NewHandle(Size byteCount) {
    if (byteCount < 0) {
        record(memSCErr);
        return nullptr;
    }
    Ptr bytes = allocateBytes(byteCount);
    // Blocks come from malloc like the bytes, so running out of memory is a
    // status, never an exception.
    auto *block = static_cast<HandleBlock *>(std::malloc(sizeof(HandleBlock)));
    // Either allocation may have failed alone; free accepts null, so both are released without
    // checking which.
    if (bytes == nullptr || block == nullptr) {
        std::free(bytes);
        std::free(block);
        record(memFullErr);
        return nullptr;
    }
    block->masterPointer = bytes;
    block->size = byteCount;
    block->state = 0;
    record(noErr);
    return &block->masterPointer;
}

void DisposeHandle(Handle handle) {
    if (handle == nullptr) {
        record(nilHandleErr);
        return;
    }
    HandleBlock *block = blockOf(handle);
    std::free(block->masterPointer);
    std::free(block);
    record(noErr);
}

Size GetHandleSize(Handle handle) {
    if (handle == nullptr) {
        record(nilHandleErr);
        return 0;
    }
    record(noErr);
    return blockOf(handle)->size;
}

void SetHandleSize(Handle handle, Size newSize) {
    if (handle == nullptr) {
        record(nilHandleErr);
        return;
    }
    if (newSize < 0) {
        record(memSCErr);
        return;
    }
    HandleBlock *block = blockOf(handle);
    // A failed realloc leaves the old bytes allocated, so returning before the fields change keeps
    // the handle valid at its old size.
    Ptr bytes = static_cast<Ptr>(std::realloc(block->masterPointer, newSize > 0 ? newSize : 1));
    if (bytes == nullptr) {
        record(memFullErr);
        return;
    }
    block->masterPointer = bytes;
    block->size = newSize;
    record(noErr);
}

SInt8 HGetState(Handle handle) {
    if (handle == nullptr) {
        record(nilHandleErr);
        return 0;
    }
    record(noErr);
    return blockOf(handle)->state;
}

void HSetState(Handle handle, SInt8 flags) {
    if (handle == nullptr) {
        record(nilHandleErr);
        return;
    }
    blockOf(handle)->state = flags;
    record(noErr);
}

// A null handle fails in both calls, so the status ends as nilHandleErr.
void HLock(Handle handle) { HSetState(handle, SInt8(HGetState(handle) | kHandleLockedBit)); }

OSErr MemError() { return tLastMemoryError; }

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size) {
    if (dstHndl == nullptr || (srcPtr == nullptr && size > 0)) {
        record(nilHandleErr);
        return nilHandleErr;
    }
    *dstHndl = NewHandle(size);
    // NewHandle has already recorded the cause: memFullErr, or memSCErr for a negative size.
    if (*dstHndl == nullptr) {
        return MemError();
    }
    BlockMoveData(srcPtr, **dstHndl, size);
    return noErr;
}

void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) {
    // A zero count never reaches memmove, so PtrToHand can pass a null source for an empty handle.
    if (byteCount > 0) {
        std::memmove(destPtr, srcPtr, static_cast<size_t>(byteCount));
    }
}
