// The procedural toolbox's file specifications: the 70-byte record some
// movie-toolkit calls take a file in.
//
// The stand-in's specification indexes a process-wide table of absolute
// paths: parID is the path's entry (from 1; the same path always gets the
// same entry), vRefNum is 0 and name holds the last path component as a
// count byte and up to 63 bytes. FSGetCatalogInfo fills one for a file
// reference (CatalogInfo.h); FSSpecMakePath gives the path back. The table
// only grows and is thread-safe.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

#pragma pack(push, 2)
struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    UInt8 name[64];
};
#pragma pack(pop)
static_assert(sizeof(FSSpec) == 70);
typedef FSSpec *FSSpecPtr;

// Fills spec for an absolute path (which need not exist): noErr, paramErr
// for a null argument or a relative path.
OSErr FSSpecMakeFromPath(const char *path, FSSpec *spec);
// The FSSpec's path, zero-terminated, in at most maxPathSize bytes:
// noErr, paramErr for a null argument, an unknown entry or too little room.
OSErr FSSpecMakePath(const FSSpec *spec, UInt8 *path, UInt32 maxPathSize);
