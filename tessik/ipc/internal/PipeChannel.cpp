/*
 * Moves bytes between two processes over FIFO descriptors without losing sight of a peer that has
 * ended. The fixed-length transfers repeat CfifoPipe calls of one slice each and ask a callback
 * between slices whether to go on; readWhilePeerLives passes one that tests the peer's process.
 * Reads of unknown length and writes that expect room call the system directly. Descriptors stay
 * the caller's, and closePipes resets them to -1, so closing twice does nothing.
 */
#include "tessik/ipc/internal/PipeChannel.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/ipc/CfifoPipe.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tessik::internal {

const CStringRef s_serverBusy = CSTR("IPC server app busy");

CStringRef pipeNameFor(const char *format, int clientPid) { return CStringRef(CString::sprintf(format, clientPid)); }

bool readInSlices(int fd, void *buffer, unsigned long length, const std::function<bool()> &stillWaiting) {
    // A result of 1 means that no byte moved, so the next slice can start again at the beginning
    // of buffer. A transfer cut short part way throws instead and never reaches this loop.
    while (CfifoPipe::read(fd, buffer, length, kPeerSliceSeconds, false) == 1) {
        if (!stillWaiting()) {
            return false;
        }
    }
    return true;
}

bool writeInSlices(int fd, const void *data, unsigned long length, const std::function<bool()> &stillWaiting) {
    while (CfifoPipe::write(fd, data, length, kPeerSliceSeconds, false) == 1) {
        if (!stillWaiting()) {
            return false;
        }
    }
    return true;
}

bool readWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer) {
    return readInSlices(fd, buffer, length, [&peer] { return !peer.isGone(); });
}

unsigned long readSomeWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer) {
    constexpr int kSliceMilliseconds = int(kPeerSliceSeconds * 1000);
    for (;;) {
        pollfd entry{fd, POLLIN | POLLPRI, 0};
        const int ready = ::poll(&entry, 1, kSliceMilliseconds);
        ssize_t count = -1;
        if (ready > 0 && (count = ::read(fd, buffer, length)) > 0) {
            return static_cast<unsigned long>(count);
        }
        // The peer is tested only after a slice without readiness, so bytes it wrote before it
        // ended are still delivered first.
        if (ready == 0 && peer.isGone()) {
            return 0;
        }
        // A FIFO this side holds open for writing never reads its end.
        if (count == 0 || (ready != 0 && errno != EINTR && errno != EAGAIN)) {
            throwSystemError<CIOException>(kinds::kFifo, count == 0 ? EIO : errno, "pipe read failed, %d", fd);
        }
    }
}

void writeAll(int fd, const void *data, unsigned long length) {
    // If 600 bytes are given and 512 fit, the call below sends the other 88 from offset 512.
    const ssize_t written = ::write(fd, data, length);
    const auto done = static_cast<unsigned long>(written > 0 ? written : 0);
    // A full pipe, or a failure the waiting write reports.
    if (done < length) {
        CfifoPipe::write(fd, static_cast<const char *>(data) + done, length - done, -1.0, true);
    }
}

void closePipes(std::initializer_list<int *> descriptors) noexcept {
    for (int *fd : descriptors) {
        if (*fd != -1) {
            CfifoPipe::close(*fd);
            *fd = -1;
        }
    }
}

} // namespace tessik::internal
