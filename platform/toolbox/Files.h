// The procedural toolbox's data forks and alias files.
//
// A fork is a file's bytes, opened by reference (platform/toolbox/FSRef.h);
// its reference number is the open file's descriptor. Only the data fork
// (an empty fork name) exists. Reads take positions from the start
// (fsFromStart). System errors become the toolbox's statuses: ENOENT fnfErr,
// EACCES and EPERM permErr, ENOSPC dskFulErr, anything else ioErr; a read
// that meets the end of the fork before the count is eofErr, with what was
// read counted.
//
// Alias files are symbolic links: a reference made from a path names the
// link's target already, so FSResolveAliasFile checks that the reference
// still names its file and says whether it is a folder.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

typedef SInt32 FSIORefNum;
typedef UInt32 ByteCount;
typedef UInt32 UniCharCount;
typedef int8_t SInt8;

enum : SInt8 {
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
};

enum : UInt16 { fsFromStart = 1 };

enum : OSStatus {
    dskFulErr = -34,
    eofErr = -39,
};

// The fork name must be empty (forkNameLength 0).
OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 FSIORefNum *forkRefNum);
OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize);
// actualCount may be null.
OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount);
OSErr FSCloseFork(FSIORefNum forkRefNum);

// targetIsFolder and wasAliased may be null; wasAliased is always false.
OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased);

// The toolbox's status for a system error number.
OSErr FSStatusForErrno(int error);
