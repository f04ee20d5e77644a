// The procedural toolbox's folder iterators: the entries of one folder,
// handed out as references (FSRef.h) in the order the system lists them,
// "." and ".." left out. Each reference names the entry itself: a symbolic
// link is handed out as the link, not followed, so that whoever uses the
// reference can tell. Only flat iteration (kFSIterateFlat) and references
// are supported.
//
// Statuses: noErr; errFSNoMoreItems once the folder is at its end (with the
// entries found before it counted); fnfErr when the container no longer
// names its folder; errFSNotAFolder for a container that is no folder;
// paramErr for a null argument, other iteration flags, or any information
// besides references asked for; ioErr for another failure of the system.
#pragma once

#include "platform/toolbox/CatalogInfo.h"
#include "platform/toolbox/FSSpec.h"

struct OpaqueFSIterator;
typedef OpaqueFSIterator *FSIterator;
typedef UInt32 FSIteratorFlags;
typedef UInt32 ItemCount;

enum : FSIteratorFlags {
    kFSIterateFlat = 0,
};

enum : OSStatus {
    errFSNotAFolder = -1407,
    errFSNoMoreItems = -1417,
};

OSErr FSOpenIterator(const FSRef *container, FSIteratorFlags iteratorFlags, FSIterator *iterator);
OSErr FSCloseIterator(FSIterator iterator);
// Up to maximumObjects references into refs; whichInfo must be
// kFSCatInfoNone and catalogInfos, specs and names null. containerChanged,
// when given, is false.
OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount *actualObjects,
                           Boolean *containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfos,
                           FSRef *refs, FSSpecPtr specs, HFSUniStr255 *names);
