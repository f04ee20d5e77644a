// The procedural toolbox's relocatable memory handles.
//
// A Handle points at a master pointer, which points at the handle's bytes.
// The handle itself never moves while it lives; SetHandleSize may move the
// bytes, so a caller rereads *handle after resizing. NewHandle(0) makes a
// valid empty handle (never null); *handle is never null while the handle
// lives. Every call records its status for MemError on the calling thread:
// noErr, memFullErr when memory runs out, memSCErr for a negative size,
// nilHandleErr for a null handle. A failed call changes nothing. Passing a
// handle that NewHandle did not make, or one already disposed of, is the
// caller's error and is not detected.
#pragma once

#include "platform/cf/CFBase.h"

typedef char *Ptr;
typedef Ptr *Handle;
typedef long Size;

enum : OSErr {
    memFullErr = -108,
    nilHandleErr = -109,
    memSCErr = -116,
};

// A new handle of byteCount bytes, left as allocated; null on failure.
Handle NewHandle(Size byteCount);
void DisposeHandle(Handle handle);
// The handle's size in bytes; 0 (and nilHandleErr) for a null handle.
Size GetHandleSize(Handle handle);
// Changes the size, keeping the bytes that fit; new bytes are left as allocated.
void SetHandleSize(Handle handle, Size newSize);
// The status of the calling thread's last memory call.
OSErr MemError();
// A new handle holding a copy of size bytes at srcPtr (*dstHndl, null on
// failure); statuses as NewHandle's, nilHandleErr for a null argument.
OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size);
// A handle's state flags: HLock sets kHandleLockedBit, and the state saved
// by HGetState is given back by HSetState. Bytes never move here, locked or
// not; the state is kept for callers that save and restore it.
enum : SInt8 { kHandleLockedBit = SInt8(0x80) };
SInt8 HGetState(Handle handle);
void HSetState(Handle handle, SInt8 flags);
void HLock(Handle handle);
// Copies byteCount bytes; the areas may overlap.
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount);
