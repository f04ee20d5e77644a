#include "tessik/ipc/CfifoPipe.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using tessik::CException;
using tessik::CStringRef;

namespace {

constexpr mode_t kPrivateToTheUser = 0600;
// The longest wait poll is asked for at once; longer waits simply repeat.
constexpr double kLongestWaitSeconds = 86400.0;

const char *pathText(const CStringRef &path) {
    tessik::throwIfNull(path.get(), "this");
    return path->getCharPtr();
}

timespec monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double secondsBetween(const timespec &from, const timespec &to) {
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) / 1e9;
}

// Whole seconds and the microseconds left, truncated toward zero.
timespec waitLimit(double seconds) {
    seconds = std::fmin(seconds, kLongestWaitSeconds);
    const double whole = std::floor(seconds);
    const long microseconds = long((seconds - whole) * 1e6);
    return timespec{time_t(whole), microseconds * 1000};
}

// Waits at most timeoutSeconds for fd to report events (or an error); false
// when the time ran out or the wait failed. A signal does not end the wait.
bool waitUntilReady(int fd, short events, double timeoutSeconds) {
    const timespec start = monotonicNow();
    for (;;) {
        const double left = timeoutSeconds - secondsBetween(start, monotonicNow());
        const timespec limit = waitLimit(left > 0 ? left : 0);
        pollfd entry{fd, events, 0};
        const int ready = ppoll(&entry, 1, &limit, nullptr);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready == 0 && left <= kLongestWaitSeconds) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

// The optional wait shared by read and write: true when the transfer should
// go on, false when the wait ran out and the caller returns 1.
bool waitBeforeTransfer(int fd, short events, double timeoutSeconds, bool throwOnTimeout, const char *timeoutText) {
    if (!(timeoutSeconds >= 0)) {
        return true;
    }
    if (waitUntilReady(fd, events, timeoutSeconds)) {
        return true;
    }
    if (throwOnTimeout) {
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, errno, timeoutText, fd);
    }
    return false;
}

// True for a FIFO of the effective user that nobody else may open.
bool isPrivateFifo(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

bool CfifoPipe::exists(const CStringRef &path) {
    struct stat status {};
    return stat(pathText(path), &status) == 0 && S_ISFIFO(status.st_mode);
}

void CfifoPipe::create(const CStringRef &path) {
    const char *text = pathText(path);
    ::unlink(text);
    if (mkfifo(text, kPrivateToTheUser) != 0) {
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, errno,
                                                                 "Failed to create pipe %s", text);
    }
}

int CfifoPipe::open(const CStringRef &path) {
    const char *text = pathText(path);
    // Non-blocking, so that a planted file of another kind cannot stall the
    // open; the descriptor is made blocking once it has passed the check.
    const int fd = ::open(text, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, errno, "Failed to open pipe %s",
                                                                 text);
    }
    if (!isPrivateFifo(fd)) {
        ::close(fd);
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, EPERM, "Failed to open pipe %s",
                                                                 text);
    }
    try {
        iomode(fd, true);
    } catch (const CException &) {
        const int error = errno;
        ::close(fd);
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, error, "Failed to open pipe %s",
                                                                 text);
    }
    return fd;
}

int CfifoPipe::read(int fd, void *buffer, unsigned long length, double timeoutSeconds, bool throwOnTimeout) {
    if (!waitBeforeTransfer(fd, POLLIN | POLLPRI, timeoutSeconds, throwOnTimeout, "Timeout read on pipe %d")) {
        return 1;
    }
    ssize_t count = 0;
    do {
        count = ::read(fd, buffer, length);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, errno, "pipe read failed, %d",
                                                                 fd);
    }
    if ((unsigned long)count != length) {
        tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, EIO, "pipe read failed, %d", fd);
    }
    return 0;
}

int CfifoPipe::write(int fd, const void *data, unsigned long length, double timeoutSeconds, bool throwOnTimeout) {
    if (!waitBeforeTransfer(fd, POLLOUT | POLLPRI, timeoutSeconds, throwOnTimeout, "Timeout write on pipe %d")) {
        return 1;
    }
    const char *next = static_cast<const char *>(data);
    unsigned long left = length;
    while (left > 0) {
        const ssize_t count = ::write(fd, next, left);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, count < 0 ? errno : EIO,
                                                                     "Failed to write to pipe %d", fd);
        }
        next += count;
        left -= (unsigned long)count;
    }
    return 0;
}

int CfifoPipe::close(int fd) { return ::close(fd); }

int CfifoPipe::unlink(const CStringRef &path) { return ::unlink(pathText(path)); }

void CfifoPipe::iomode(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (flags < 0 || fcntl(fd, F_SETFL, wanted) < 0) {
        tessik::internal::throwSystemError<tessik::CIOException>(
            tessik::kinds::kFifo, errno, "Failed to set pipe %d to %sblocking", fd, blocking ? "" : "non-");
    }
}
