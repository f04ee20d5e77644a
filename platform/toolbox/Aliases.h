// The procedural toolbox's alias records: a reference to a file that finds
// it again after a rename within its folder.
//
// A record is one block in a memory handle (platform/toolbox/MacMemory.h),
// big-endian: the user type (4 bytes, 0 in the records made here), the
// record's total length (2 bytes, the whole record with these six bytes),
// then the stand-in's own fields: the format version (2 bytes, 1), the
// device and the inode of the target (8 each), its birth time (seconds, 8,
// and nanoseconds, 4), the inode of its folder (8), its volume's identity
// (8, statfs's f_fsid), and its absolute path (a length of 2 bytes, then
// the bytes, without a zero). Every record is read as outside input: one
// that is shorter than its header, whose length field exceeds the handle's
// size, or whose fields do not fill exactly its length, is refused with
// paramErr, and nothing past the record is read.
//
// Resolution, with kResolveAliasTryFileIDFirst: the recorded path when the
// file there has the recorded device, inode and volume; else a file with
// the recorded inode in the recorded folder, when that folder is still the
// recorded one (the target renamed within it; *wasChanged is set); else the
// recorded path itself, whatever file is there (the check of the record's
// identifiers and birth time tells it apart); else fnfErr. Without the flag
// the recorded path comes first, then the search in the folder. What Linux
// does not allow without asking or privileges is not attempted and gives
// fnfErr: mounting a volume that is not mounted, and finding a target moved
// to another folder. Statuses: noErr, fnfErr, paramErr (a null or refused
// argument, a damaged record), memFullErr.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"
#include "platform/toolbox/CatalogInfo.h"
#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/MacMemory.h"

#include <cstddef>

struct AliasRecord;
typedef AliasRecord *AliasPtr;
typedef AliasPtr *AliasHandle;

typedef UInt32 FSAliasInfoBitmap;

enum : FSAliasInfoBitmap {
    kFSAliasInfoTargetCreateDate = 0x00000002,
    kFSAliasInfoIDs = 0x00000010,
};

enum : unsigned long {
    kResolveAliasFileNoUI = 0x00000001,
    kResolveAliasTryFileIDFirst = 0x00000002,
};

constexpr size_t kAliasRecordHeaderSize = 6;

struct FSAliasInfo {
    UTCDateTime targetCreateDate;
    UInt64 parentDirID;
    UInt64 nodeID;
};

// A new record of the existing target (the caller disposes of it with
// DisposeHandle). fromFile must be null: records relative to another file
// are not made.
OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias);
// The same record: the stand-in's records are all minimal.
OSErr FSNewAliasMinimal(const FSRef *target, AliasHandle *inAlias);
// What the record remembers: *whichInfo (may be null) becomes the bits
// filled in info. The names and the path are not supported: they must be
// null.
OSStatus FSCopyAliasInfo(AliasHandle inAlias, HFSUniStr255 *targetName, HFSUniStr255 *volumeName,
                         CFStringRef *pathString, FSAliasInfoBitmap *whichInfo, FSAliasInfo *info);
// fromFile must be null; mountFlags may hold the two flags above.
// wasChanged (may be null) tells whether the target was found elsewhere
// than at its recorded path.
OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target, Boolean *wasChanged,
                                   unsigned long mountFlags);
// FSResolveAliasWithMountFlags without flags; a record of the older layout
// other writers store in movie files (a 150-byte fixed part, then tagged
// fields) is resolved by the absolute POSIX path of its tag 2 alone, and
// refused with paramErr when it holds none.
OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged);
