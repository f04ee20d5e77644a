/*
 * Walks one folder with opendir and readdir and turns its entries into references. FSOpenIterator
 * gets the container's path through FSRefMakePath and allocates an iterator that owns the open
 * stream. FSGetCatalogInfoBulk goes on from wherever that stream stands, so repeated calls read a
 * long folder in batches, and FSCloseIterator ends the stream and frees the iterator.
 */
#include "platform/toolbox/FSIterator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

struct OpaqueFSIterator {
    DIR *folder;
    std::string path;
};

namespace {

OSErr statusOf(int error) {
    switch (error) {
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return errFSNotAFolder;
    default:
        return ioErr;
    }
}

// The reference of the entry name of the iterator's folder, the entry itself
// (not followed); false when it went meanwhile or its path is too long.
bool referenceOf(const OpaqueFSIterator &iterator, const char *name, FSRef &ref) {
    struct stat status {};
    // The root already ends in a slash: "/" and "tmp" give "/tmp", while "/a" and "b" give "/a/b".
    const std::string path = iterator.path + (iterator.path == "/" ? "" : "/") + name;
    // The size test keeps a byte for the terminating zero. The status is asked through the open
    // folder's descriptor, so it concerns an entry of the folder being read even if that folder
    // was renamed.
    if (path.size() >= sizeof ref.path || fstatat(dirfd(iterator.folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    ref.device = status.st_dev;
    ref.inode = status.st_ino;
    std::memcpy(ref.path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

OSErr FSOpenIterator(const FSRef *container, FSIteratorFlags iteratorFlags, FSIterator *iterator) {
    if (container == nullptr || iterator == nullptr || iteratorFlags != kFSIterateFlat) {
        return paramErr;
    }
    UInt8 path[PATH_MAX];
    if (const OSErr status = FSRefMakePath(container, path, sizeof path)) {
        return status;
    }
    const char *text = reinterpret_cast<const char *>(path);
    DIR *folder = opendir(text);
    if (folder == nullptr) {
        return statusOf(errno);
    }
    *iterator = new OpaqueFSIterator{folder, text};
    return noErr;
}

OSErr FSCloseIterator(FSIterator iterator) {
    if (iterator == nullptr) {
        return paramErr;
    }
    closedir(iterator->folder);
    delete iterator;
    return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount *actualObjects,
                           Boolean *containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfos,
                           FSRef *refs, FSSpecPtr specs, HFSUniStr255 *names) {
    if (iterator == nullptr || actualObjects == nullptr || refs == nullptr || whichInfo != kFSCatInfoNone ||
        catalogInfos != nullptr || specs != nullptr || names != nullptr) {
        return paramErr;
    }
    if (containerChanged != nullptr) {
        *containerChanged = false;
    }
    *actualObjects = 0;
    // A folder of 3 entries asked for 3 gives noErr, since the end has not been met yet; the next
    // call gives errFSNoMoreItems with a count of 0.
    while (*actualObjects < maximumObjects) {
        // readdir answers null both at the end and on failure, and only errno tells the two apart,
        // so it must be cleared before the call.
        errno = 0;
        const dirent *entry = readdir(iterator->folder);
        if (entry == nullptr) {
            return errno == 0 ? OSErr(errFSNoMoreItems) : OSErr(ioErr);
        }
        // The count moves only when referenceOf succeeds, so the slot of a skipped entry is used
        // for the next one and refs has no gaps.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            referenceOf(*iterator, entry->d_name, refs[*actualObjects])) {
            ++*actualObjects;
        }
    }
    return noErr;
}
