// The procedural toolbox's volume information, as far as a volume's sizes
// go.
//
// A volume is named by the number that FSGetCatalogInfo gives a file's
// device (platform/toolbox/CatalogInfo.h). Its sizes come from statvfs of
// its mount point, the first mount of that device in this process's mount
// table (platform/bsd/MountTable.h): totalBytes is f_blocks × f_frsize,
// freeBytes f_bavail × f_frsize (what users may still write). Statuses:
// noErr; nsvErr for a number no device was given or a device with no mount;
// paramErr for a null information block, an index other than 0, any other
// output given, or a bit other than kFSVolInfoSizes; ioErr when statvfs
// fails. Any thread may call it.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/CatalogInfo.h"

struct HFSUniStr255;

typedef UInt32 FSVolumeInfoBitmap;
typedef UInt32 ItemCount;

enum : OSStatus { nsvErr = -35 };

// The block size, block counts and byte sizes.
enum : FSVolumeInfoBitmap { kFSVolInfoSizes = 0x00000070 };

struct FSVolumeInfo {
    UInt32 blockSize;
    UInt64 totalBlocks;
    UInt64 freeBlocks;
    UInt64 totalBytes;
    UInt64 freeBytes;
};

// Fills the sizes when whichInfo asks for them, and leaves the block
// unchanged for 0.
OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum *actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, HFSUniStr255 *volumeName, FSRef *rootDirectory);
