// The object framework's file manager, as far as display names go.
//
// displayNameAtPath: for the mount point of a volume (the last mount of the
// path in this process's mount table), the name of the /dev/disk/by-label
// link that resolves to the volume's source, its "\xHH" escapes decoded;
// otherwise the path's last component, "/" for the root. The string is
// autoreleased; a null path gives null. Files are read through
// platform/bsd/SystemFiles.h. Any thread may call it.
#pragma once

#include "platform/objc/NSObject.h"

class NSString;

class NSFileManager : public NSObject {
  public:
    // The one file manager of the process, never released.
    static NSFileManager *defaultManager();

    NSString *displayNameAtPath(const NSString *path) const;

  private:
    NSFileManager() = default;
};
