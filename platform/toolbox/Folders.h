// The procedural toolbox's special folders.
//
// FSFindFolder knows the user's movies folder (kMovieDocumentsFolderType,
// $HOME/Movies, or the home folder the user database gives when HOME is not
// set); with createFolder it makes the folder when missing, with mode 0755
// whatever the umask. Statuses: noErr; fnfErr for another folder type or a
// missing folder not to be made; paramErr for a null reference; ioErr when
// the folder cannot be made or is no folder.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

enum : SInt16 {
    kOnAppropriateDisk = -32767,
};

enum : OSType {
    kMovieDocumentsFolderType = 0x6D646F63, // 'mdoc'
};

OSErr FSFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef);
