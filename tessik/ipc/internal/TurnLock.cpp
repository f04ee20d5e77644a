/*
 * Lets senders take turns through an exclusive flock on a private file. The receiver makes the
 * file with createTurnLock before a sender can construct a CTurn, whose lifetime is the turn. The
 * lock belongs to the open descriptor, so two turns within one process exclude each other as well,
 * and it ends with the descriptor even if the process dies.
 */
#include "tessik/ipc/internal/TurnLock.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessik::internal {

namespace {

constexpr mode_t kPrivateToTheUser = 0600;
constexpr auto kRetryPause = std::chrono::milliseconds(10);

[[noreturn]] void throwLockError(int error, const char *format, const char *path) {
    throwSystemError<CIOException>(kinds::kFifo, error, format, path);
}

bool isPrivateFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

void createTurnLock(const CStringRef &path) {
    const char *text = path->getCharPtr();
    ::unlink(text);
    const int fd = ::open(text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateToTheUser);
    // The file-creation mask can take bits from the mode given to open; fchmod sets it exactly.
    if (fd < 0 || fchmod(fd, kPrivateToTheUser) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(text);
        }
        throwLockError(error, "Failed to create lock file %s", text);
    }
    ::close(fd);
}

CTurn::CTurn(const CStringRef &path, const std::function<void()> &whileWaiting) {
    const char *text = path->getCharPtr();
    // Without O_NONBLOCK, opening a FIFO found at this path would wait for a writer before the
    // file's kind could be checked.
    m_fd = ::open(text, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        throwLockError(errno, "Failed to open lock file %s", text);
    }
    if (!isPrivateFile(m_fd)) {
        ::close(m_fd);
        throwLockError(EPERM, "Failed to open lock file %s", text);
    }
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    try {
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                throwLockError(errno, "Failed to lock %s", text);
            }
            whileWaiting();
            std::this_thread::sleep_for(kRetryPause);
        }
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

CTurn::~CTurn() { ::close(m_fd); }

} // namespace tessik::internal
