// The procedural toolbox's file-system references.
//
// An FSRef names one existing file or folder: its device and inode numbers
// and its canonical path (absolute, symbolic links resolved, no "." or ".."),
// taken together when the reference is made. FSRefMakePath gives the path
// back only while that path still leads to the same device and inode; a file
// that was removed, or replaced by another, is not found. Paths are bytes
// (UTF-8 where they are text). Statuses: noErr, fnfErr for a missing file,
// paramErr for a null argument or a buffer too small, ioErr for another
// failure of the system.
#pragma once

#include "platform/cf/CFBase.h"

#include <climits>

enum : OSStatus {
    ioErr = -36,
    fnfErr = -43,
    paramErr = -50,
    permErr = -54, // the toolbox's status for a refused access
    userCanceledErr = -128,
};

struct FSRef {
    UInt64 device;
    UInt64 inode;
    char path[PATH_MAX];
};

// isDirectory may be null.
OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
// Writes the zero-terminated path into at most maxPathSize bytes.
OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
