// The procedural toolbox's file-system references.
//
// An FSRef names one existing file or folder: its device and inode numbers
// and its canonical path (absolute, symbolic links resolved, no "." or ".."),
// taken together when the reference is made. A reference that a folder
// iterator gives (FSIterator.h) names the folder's entry itself, a symbolic
// link as the link. FSRefMakePath gives the path back only while that path
// still leads to the same device and inode, its last step not followed if
// it is a link; a file that was removed, or replaced by another, is not
// found. Paths are bytes (UTF-8 where they are text). Statuses: noErr,
// fnfErr for a missing file, paramErr for a null argument or a buffer too
// small, ioErr for another failure of the system.
//
// Paths below "/Library/" are looked up below a root that tests may move
// (testing::setLibraryRoot; "/" by default).
#pragma once

#include "platform/cf/CFBase.h"

#include <climits>
#include <string>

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

namespace platform::toolbox::testing {

// Paths below "/Library/" are looked up below root from now on ("/"
// restores the system's own). Not to be called while another thread makes
// references.
void setLibraryRoot(const std::string &root);

} // namespace platform::toolbox::testing
