// The procedural toolbox's resource files.
//
// A file's resources live beside it in "<file>.rsrc", a format of our own:
// "TSKRSRC1", a 32-bit count, then per resource its type (4 bytes), id (2),
// name (a length byte and the bytes) and data (a 32-bit length and the
// bytes), all big-endian. Every length is checked against the file's size;
// a damaged file is refused (mapReadErr), never read past. A file without
// one has no resources (resFNotFound on opening). FSOpenResFile reads the
// whole map and makes it the current resource file; Get1Resource looks
// there alone and hands out a handle the map keeps (DetachResource makes it
// the caller's); ChangedResource and AddResource mark the map changed, and
// CloseResFile then writes the map to a temporary file beside it, flushed
// to disk and renamed over it, so a failure keeps the old one. SetResLoad is
// accepted and has no effect: resources are always loaded. Every call sets
// the status ResError answers: noErr, resNotFound, resFNotFound, mapReadErr,
// wrPermErr (a change to a file opened read-only), paramErr, or the toolbox
// status of a system error. One thread at a time may use resource files.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacMemory.h"

typedef FourCharCode ResType;
typedef SInt16 ResID;
typedef SInt16 ResFileRefNum;
typedef const unsigned char *ConstStr255Param;

enum : OSErr {
    wrPermErr = -61,
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194,
    mapReadErr = -199,
};

void SetResLoad(Boolean load);
// The file opened with fsRdPerm or fsRdWrPerm, or -1.
ResFileRefNum FSOpenResFile(const FSRef *ref, SInt8 permission);
Handle Get1Resource(ResType theType, ResID theID);
void DetachResource(Handle theResource);
void ChangedResource(Handle theResource);
// The map takes the handle; name is a length byte and the bytes (may be
// null: no name).
void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
void CloseResFile(ResFileRefNum refNum);
OSErr ResError();
