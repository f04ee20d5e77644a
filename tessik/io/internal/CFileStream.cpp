/*
 * Carries stream operations to a POSIX file descriptor that is opened on demand. Reading, writing,
 * seeking and sizing go through doOpen first, which does nothing once m_isOpen is set, and they
 * turn a failed system call into a CFileException with its error number. m_isOpen records that an
 * open was tried and m_fd whether it worked, so the two differ after a failed open until doClose
 * resets both. Renaming and deleting work on the path of the stream's URL, not on the descriptor.
 */
#include "tessik/io/internal/CFileStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/FullTransfer.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tessik::CBufferRef;
using tessik::CException;
using tessik::CFileException;
using tessik::CStringRef;
using tessik::throwIfNull;

namespace {

// A path that another process removes and creates again while we open it is
// tried this often before the open gives up.
constexpr int kCreateAttempts = 3;

// Opens path with the flags. A file the open creates gets exactly mode: it is
// made with O_EXCL and then given the mode, so the process's umask (which
// other threads share) is never touched. An existing file is opened without
// O_CREAT. -1 with errno on failure.
int openWithExactMode(const char *path, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    if ((flags & O_CREAT) == 0) {
        return open(path, flags);
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // With O_EXCL a success proves that this call made the file, so the fchmod below cannot
        // change the mode of one that was already there. With mode 0666 and a umask of 022 the
        // open yields 0644 and fchmod makes it 0666.
        const int created = open(path, flags | O_EXCL, mode);
        if (created >= 0) {
            if (fchmod(created, mode) != 0) {
                // close may change errno, and the caller needs the error of fchmod.
                const int error = errno;
                close(created);
                errno = error;
                return -1;
            }
            return created;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // ENOENT here means the file vanished after the exclusive open saw it, so the next round
        // tries to create it again. A symbolic link to a missing target gives the same pair of
        // errors in each round and ends the loop with -1.
        const int existing = open(path, flags & ~O_CREAT);
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
    }
    return -1;
}

} // namespace

CFileStream::CFileStream(CURLRef url, const tessik::CIOStreamMode &mode, bool deferred)
    : m_fd(-1), m_endOfFile(false), m_isOpen(false), m_mode(mode) {
    setURL(new CURL(*url));
    if (!deferred) {
        doOpen();
    }
}

CFileStream::~CFileStream() { doClose(); }

void CFileStream::doOpen() {
    throwIfNull(this, "this");
    if (m_isOpen) {
        return;
    }
    // Set first: a failed open is not tried again until the stream is closed.
    m_isOpen = true;
    const CStringRef filePath = path();
    m_fd = openWithExactMode(filePath->getCharPtr(), m_mode.GetPosixOpenMode(), mode_t(m_mode.GetPosixProtMode()));
    if (m_fd < 0) {
        // After this throw m_isOpen stays true, so later operations hand -1 to the system and fail
        // with EBADF until doClose runs.
        CFileException(tessik::kinds::kFileOpen, filePath->getCharPtr()).Throw();
    }
    // The nearest Linux has to turning the host's caching off.
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_NOREUSE);
}

void CFileStream::doClose() {
    // Tests the descriptor and not m_isOpen, which is also true after a failed open. A second call
    // finds -1 and closes nothing.
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_isOpen = false;
}

void CFileStream::coreReset() {
    setPosition(0);
    m_endOfFile = false;
}

void CFileStream::setPosition(long long position) {
    throwIfNull(this, "this");
    doOpen();
    if (lseek(m_fd, off_t(position), SEEK_SET) == -1) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileSeek, errno,
                                                           "Failed to seek to start of file");
    }
}

void CFileStream::setStreamSize(long long size) {
    throwIfNull(this, "this");
    doOpen();
    if (ftruncate(m_fd, off_t(size)) < 0) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileSeek, errno,
                                                           "Failed to set size of file");
    }
}

long long CFileStream::streamSize() {
    throwIfNull(this, "this");
    doOpen();
    struct stat status {};
    if (fstat(m_fd, &status) != 0) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileRead, errno,
                                                           "Failed to read size of file");
    }
    return status.st_size;
}

bool CFileStream::endOfStream() {
    throwIfNull(this, "this");
    return m_endOfFile;
}

int CFileStream::coreRead(CBufferRef &buffer) {
    doOpen();
    const int capacity = buffer->getCapacity();
    ssize_t count;
    do {
        // A signal that arrives before any data was read gives EINTR, which is tried again and not
        // reported.
        count = ::read(m_fd, buffer->getModifiablePtr(), size_t(capacity));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileRead, errno, "Failed to read file");
    }
    // A read into a buffer of capacity 0 also returns 0 and says nothing about the end. A 10-byte
    // file read with capacity 4 gives 4, 4, 2 and then 0, and the flag is set by that fourth read.
    if (count == 0 && capacity > 0) {
        m_endOfFile = true;
    }
    return int(count);
}

int CFileStream::coreWrite(const CBufferRef &buffer, int count) {
    doOpen();
    const char *data = buffer->getBufferPtr();
    // The lambda is given the count already written: with 60 of 100 bytes done it asks for 40 more
    // from data + 60. Trouble comes back as an error number or as a total short of count, and both
    // are checked below.
    const tessik::internal::TransferResult written = tessik::internal::transferFully(
        count, [&](int64_t done) { return ::write(m_fd, data + done, size_t(count - done)); });
    if (written.error != 0) {
        tessik::internal::throwSystemError<CFileException>(written.error == ENOSPC ? tessik::kinds::kDeviceFull
                                                                                   : tessik::kinds::kFileWrite,
                                                           written.error, "Failed to write file");
    }
    if (written.done < count) {
        // A target that takes nothing would keep the loop going for ever.
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileWrite, EIO, "Failed to write file");
    }
    return count;
}

void CFileStream::renameStream(const CURLRef &newURL) {
    throwIfNull(this, "this");
    const CStringRef oldPath = path();
    const CStringRef newPath = newURL->getFileSystemPath(CURL::kPOSIXPathStyle);
    if (rename(oldPath->getCharPtr(), newPath->getCharPtr()) < 0) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileRename, errno,
                                                           "Failed to rename %s \n to ----- %s\n",
                                                           oldPath->getCharPtr(), newPath->getCharPtr());
    }
    setURL(newURL);
}

void CFileStream::deleteStream() {
    throwIfNull(this, "this");
    // Closing first also clears m_isOpen, so the next operation opens the path anew and does not
    // go on with the removed file.
    doClose();
    if (unlink(path()->getCharPtr()) < 0 && errno != ENOENT) {
        tessik::internal::throwSystemError<CFileException>(tessik::kinds::kFileRename, errno, "%s", "");
    }
}

CStringRef CFileStream::path() const { return getURLRef()->getFileSystemPath(CURL::kPOSIXPathStyle); }
