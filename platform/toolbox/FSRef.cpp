/*
 * Turns paths into references and back, with device and inode as proof that a path still leads to
 * the same file. FSPathMakeRef resolves the path and records what stat finds there; FSRefMakePath
 * examines the stored path again and compares. The library root is process-wide, has no lock, and
 * matters only while a reference is being made from a path.
 */
#include "platform/toolbox/FSRef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace {

OSStatus statusOf(int error) { return error == ENOENT || error == ENOTDIR ? fnfErr : ioErr; }

std::string &libraryRoot() {
    static std::string root = "/";
    return root;
}

// The path to look up: below the library root for "/Library/...".
std::string lookedUp(const char *path) {
    constexpr std::string_view kLibrary = "/Library/";
    if (libraryRoot() == "/" || std::string_view(path).substr(0, kLibrary.size()) != kLibrary) {
        return path;
    }
    // With the root "/tmp/r", "/Library/Fonts" becomes "/tmp/r/Library/Fonts"; a bare "/Library"
    // lacks the final slash and is not moved.
    return libraryRoot() + path;
}

} // namespace

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
    if (path == nullptr || ref == nullptr) {
        return paramErr;
    }
    char canonical[PATH_MAX];
    if (realpath(lookedUp(reinterpret_cast<const char *>(path)).c_str(), canonical) == nullptr) {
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
    // Without a zero inside the array, lstat and strlen would run past its end.
    if (ref == nullptr || path == nullptr || memchr(ref->path, '\0', sizeof ref->path) == nullptr) {
        return paramErr;
    }
    struct stat status {};
    // lstat, because an iterator's reference may hold the inode of a link itself, which stat would
    // replace by its target's.
    if (lstat(ref->path, &status) != 0) {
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

namespace platform::toolbox::testing {

void setLibraryRoot(const std::string &root) { libraryRoot() = root; }

} // namespace platform::toolbox::testing
