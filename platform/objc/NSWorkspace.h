// The object framework's shared workspace, as far as its mounted local
// volumes go.
//
// mountedLocalVolumePaths lists the mount points of the local volumes of
// this process's mount table (platform/bsd/MountTable.h): a source under
// /dev/ or a disk file system, no pseudo, tmpfs, overlay, network or FUSE
// mount, and the first mount of each device only. The array and its strings
// are autoreleased; an unreadable table gives an empty array. Any thread may
// call it.
#pragma once

#include "platform/objc/NSObject.h"

class NSArray;

class NSWorkspace : public NSObject {
  public:
    // The one workspace of the process, never released.
    static NSWorkspace *sharedWorkspace();

    NSArray *mountedLocalVolumePaths() const;

  private:
    NSWorkspace() = default;
};
