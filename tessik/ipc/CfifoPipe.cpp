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

using tessik::CStringRef;

namespace {

constexpr mode_t kPrivateToTheUser = 0600;
// The longest wait poll is asked for at once; longer waits simply repeat.
constexpr double kLongestWaitSeconds = 86400.0;

const char *pathText(const CStringRef &path) {
    tessik::throwIfNull(path.get(), "this");
    return path->getCharPtr();
}

// The monotonic clock, in seconds.
double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Whole seconds and the microseconds left, truncated toward zero.
timespec waitLimit(double seconds) {
    seconds = std::fmin(seconds, kLongestWaitSeconds);
    const double whole = std::floor(seconds);
    const long microseconds = long((seconds - whole) * 1e6);
    return timespec{time_t(whole), microseconds * 1000};
}

// Waits until the monotonic time `until` at most for fd to report events (or
// an error); false when the time ran out (errno ETIMEDOUT) or the wait
// failed. An endless `until` waits without limit; a signal does not end the
// wait.
bool waitUntilReady(int fd, short events, double until) {
    for (;;) {
        const double left = until - secondsNow();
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

[[noreturn]] void throwPipeError(int error, const char *format, int fd) {
    tessik::internal::throwSystemError<tessik::CIOException>(tessik::kinds::kFifo, error, format, fd);
}

// Moves length bytes through step (one read or write of the bytes from the
// given offset on), waiting with poll before each step, for timeoutSeconds
// in all (negative or not a number: without limit). Since the descriptor
// need not be blocking, bytes another reader took first only mean another
// wait, never a transfer that blocks past the time-out. Returns 0 once every
// byte moved; when the time ran out before any byte did, 1, or the time-out
// error with throwOnTimeout; after some bytes, EIO: what moved cannot be
// taken back.
template <class Step>
int transfer(int fd, short events, unsigned long length, double timeoutSeconds, bool throwOnTimeout, Step step,
             const char *timeoutText, const char *failureText) {
    const double until = timeoutSeconds >= 0 ? secondsNow() + timeoutSeconds : INFINITY;
    unsigned long done = 0;
    while (done < length) {
        if (!waitUntilReady(fd, events, until)) {
            if (done > 0) {
                throwPipeError(EIO, failureText, fd);
            }
            if (throwOnTimeout) {
                throwPipeError(errno, timeoutText, fd);
            }
            return 1;
        }
        const ssize_t count = step(done);
        if (count > 0) {
            done += (unsigned long)count;
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            throwPipeError(count < 0 ? errno : EIO, failureText, fd);
        }
    }
    return 0;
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
    // open, and so that no transfer ever blocks past its time-out.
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
    return fd;
}

int CfifoPipe::read(int fd, void *buffer, unsigned long length, double timeoutSeconds, bool throwOnTimeout) {
    char *bytes = static_cast<char *>(buffer);
    return transfer(
        fd, POLLIN | POLLPRI, length, timeoutSeconds, throwOnTimeout,
        [&](unsigned long done) { return ::read(fd, bytes + done, length - done); }, "Timeout read on pipe %d",
        "pipe read failed, %d");
}

int CfifoPipe::write(int fd, const void *data, unsigned long length, double timeoutSeconds, bool throwOnTimeout) {
    const char *bytes = static_cast<const char *>(data);
    return transfer(
        fd, POLLOUT | POLLPRI, length, timeoutSeconds, throwOnTimeout,
        [&](unsigned long done) { return ::write(fd, bytes + done, length - done); }, "Timeout write on pipe %d",
        "Failed to write to pipe %d");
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
