/*
 * Builds the movies folder's path from the home folder, makes the folder on request, and leaves it
 * to FSPathMakeRef to fill the reference and tell whether the path is a folder.
 */
#include "platform/toolbox/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string homeFolder() {
    // A relative HOME counts as unset, since its meaning would change with the working directory.
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd *entry = getpwuid(geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

} // namespace

OSErr FSFindFolder(SInt16 /*vRefNum*/, OSType folderType, Boolean createFolder, FSRef *foundRef) {
    if (foundRef == nullptr) {
        return paramErr;
    }
    const std::string home = homeFolder();
    if (folderType != kMovieDocumentsFolderType || home.empty()) {
        return fnfErr;
    }
    const std::string folder = home + "/Movies";
    if (createFolder) {
        // The umask can take bits from mkdir's mode but not from chmod's. A folder that already
        // exists keeps the mode it has.
        if (mkdir(folder.c_str(), 0700) == 0) {
            chmod(folder.c_str(), 0755);
        } else if (errno != EEXIST) {
            return ioErr;
        }
    }
    Boolean isDirectory = false;
    const OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.c_str()), foundRef, &isDirectory);
    if (status != noErr) {
        return OSErr(status);
    }
    // EEXIST is also what mkdir gives for a plain file of that name, which is refused here.
    return isDirectory ? OSErr(noErr) : OSErr(ioErr);
}
