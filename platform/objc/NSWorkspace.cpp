/*
 * Turns the local volumes of the mount table into an autoreleased array of path strings.
 */
#include "platform/objc/NSWorkspace.h"

#include "platform/bsd/MountTable.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSString.h"

#include <vector>

NSWorkspace *NSWorkspace::sharedWorkspace() {
    // A function-local static is initialised once, even when several threads make the first call.
    static NSWorkspace *const shared = new NSWorkspace;
    return shared;
}

NSArray *NSWorkspace::mountedLocalVolumePaths() const {
    std::vector<platform::bsd::Mount> mounts;
    platform::bsd::readMounts(mounts);
    NSMutableArray *paths = NSMutableArray::array();
    for (const platform::bsd::Mount &volume : platform::bsd::localVolumes(mounts)) {
        NSString *path = NSString::stringWithCString(volume.mountPoint.c_str());
        paths->addObject(path);
        // The array holds its own reference, so the creator's is dropped.
        path->release();
    }
    paths->autorelease();
    return paths;
}
