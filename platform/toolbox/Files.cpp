/*
 * Maps fork calls onto file descriptors. FSOpenFork gets the path from the reference, which also
 * checks that it still names its file, and opens it; the size, read and close calls then work on
 * the descriptor alone. No table of open forks is kept, so the caller must close what it opened.
 */
#include "platform/toolbox/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OSErr FSStatusForErrno(int error) {
    switch (error) {
    case ENOENT:
        return fnfErr;
    case EACCES:
    case EPERM:
        return permErr;
    case ENOSPC:
        return dskFulErr;
    default:
        return ioErr;
    }
}

namespace {

// The reference's current path, or its status.
OSErr pathOf(const FSRef *ref, char (&path)[PATH_MAX]) {
    return FSRefMakePath(ref, reinterpret_cast<UInt8 *>(path), sizeof path);
}

} // namespace

OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *, SInt8 permissions,
                 FSIORefNum *forkRefNum) {
    // The range test relies on the three permissions being the consecutive values 1 to 3.
    if (ref == nullptr || forkRefNum == nullptr || forkNameLength != 0 || permissions < fsRdPerm ||
        permissions > fsRdWrPerm) {
        return paramErr;
    }
    char path[PATH_MAX];
    if (const OSErr status = pathOf(ref, path); status != noErr) {
        return status;
    }
    const int flags = permissions == fsRdPerm ? O_RDONLY : permissions == fsWrPerm ? O_WRONLY : O_RDWR;
    // O_CLOEXEC keeps the descriptor out of programs this process executes.
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        return FSStatusForErrno(errno);
    }
    struct stat status {};
    // Asked of the descriptor, not the path, so the answer is about the file really opened. A
    // folder can be opened for reading and is refused only here; the descriptor is closed because
    // the caller never learns of it.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return ioErr;
    }
    *forkRefNum = fd;
    return noErr;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize) {
    struct stat status {};
    if (forkSize == nullptr) {
        return paramErr;
    }
    if (fstat(forkRefNum, &status) != 0) {
        return FSStatusForErrno(errno);
    }
    *forkSize = status.st_size;
    return noErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount) {
    if (positionMode != fsFromStart || positionOffset < 0 || (buffer == nullptr && requestCount > 0)) {
        return paramErr;
    }
    ByteCount done = 0;
    OSErr result = noErr;
    // pread may give less than asked, so the loop runs until the count is met. For 100 bytes at
    // offset 950 of a 1000-byte fork, the first pass gives 50 and the next 0, which ends in eofErr
    // with 50 counted. A count of 0 gives noErr without reading.
    while (done < requestCount) {
        const ssize_t count =
            pread(forkRefNum, static_cast<char *>(buffer) + done, requestCount - done, positionOffset + done);
        // A signal came before any byte was read, so the same request is repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            result = count == 0 ? OSErr(eofErr) : FSStatusForErrno(errno);
            break;
        }
        done += static_cast<ByteCount>(count);
    }
    // Set after a failure too, so the caller knows how many bytes of the buffer are valid.
    if (actualCount != nullptr) {
        *actualCount = done;
    }
    return result;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) { return close(forkRefNum) == 0 ? OSErr(noErr) : FSStatusForErrno(errno); }

OSErr FSResolveAliasFile(FSRef *theRef, Boolean, Boolean *targetIsFolder, Boolean *wasAliased) {
    if (theRef == nullptr) {
        return paramErr;
    }
    char path[PATH_MAX];
    if (const OSErr status = pathOf(theRef, path); status != noErr) {
        return status;
    }
    struct stat status {};
    if (stat(path, &status) != 0) {
        return FSStatusForErrno(errno);
    }
    if (targetIsFolder != nullptr) {
        *targetIsFolder = S_ISDIR(status.st_mode);
    }
    if (wasAliased != nullptr) {
        *wasAliased = false;
    }
    return noErr;
}
