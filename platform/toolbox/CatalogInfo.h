// The procedural toolbox's catalog information of a file or folder, as far
// as its volume, node identifier and creation date go, read with statx.
//
// The volume is a small number for the file's device, from a table of the
// process: the first device asked gets 1, the next 2, and so on; a device
// keeps its number (platform/toolbox/Volumes.h takes it).
// The node identifier is the inode number. The creation date is the birth
// time statx reports, as seconds since 1970-01-01 00:00:00 UTC in 48 bits
// (highSeconds, lowSeconds) and nanoseconds in fraction (the stand-in keeps
// the system's precision); on a file system that keeps no birth time it is
// all zero. Statuses: noErr; fnfErr when the reference no longer names its
// file (platform/toolbox/FSRef.h); paramErr for a null reference or
// information block while whichInfo asks for fields, a bit other than those
// below, or a name or parent asked for (they are not supported). fsSpec, when
// given, receives the file's specification (FSSpec.h).
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

struct HFSUniStr255;
struct FSSpec;

struct UTCDateTime {
    UInt16 highSeconds;
    UInt32 lowSeconds;
    UInt32 fraction;
};

typedef UInt32 FSCatalogInfoBitmap;
typedef SInt16 FSVolumeRefNum;

enum : FSCatalogInfoBitmap {
    kFSCatInfoNone = 0x00000000,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoCreateDate = 0x00000020,
};

struct FSCatalogInfo {
    FSVolumeRefNum volume;
    UInt64 nodeID;
    UTCDateTime createDate;
};

// Fills the fields whichInfo names and leaves the others.
OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef);
