#include "platform/toolbox/FSRef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

OSStatus statusOf(int error) { return error == ENOENT || error == ENOTDIR ? fnfErr : ioErr; }

} // namespace

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
    if (path == nullptr || ref == nullptr) {
        return paramErr;
    }
    char canonical[PATH_MAX];
    if (realpath(reinterpret_cast<const char *>(path), canonical) == nullptr) {
        return statusOf(errno);
    }
    struct stat status {};
    if (stat(canonical, &status) != 0) {
        return statusOf(errno);
    }
    ref->device = status.st_dev;
    ref->inode = status.st_ino;
    std::memcpy(ref->path, canonical, std::strlen(canonical) + 1);
    if (isDirectory != nullptr) {
        *isDirectory = S_ISDIR(status.st_mode);
    }
    return noErr;
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
    if (ref == nullptr || path == nullptr || memchr(ref->path, '\0', sizeof ref->path) == nullptr) {
        return paramErr;
    }
    struct stat status {};
    if (stat(ref->path, &status) != 0) {
        return statusOf(errno);
    }
    if (status.st_dev != ref->device || status.st_ino != ref->inode) {
        return fnfErr;
    }
    const size_t size = std::strlen(ref->path) + 1;
    if (size > maxPathSize) {
        return paramErr;
    }
    std::memcpy(path, ref->path, size);
    return noErr;
}
