#include "tessik/ipc/internal/PipeChannel.h"

#include "tessik/base/CSTR.h"
#include "tessik/ipc/CfifoPipe.h"

namespace tessik::internal {

const CStringRef s_serverBusy = CSTR("IPC server app busy");

CStringRef pipeNameFor(const char *format, int clientPid) { return CStringRef(CString::sprintf(format, clientPid)); }

bool readInSlices(int fd, void *buffer, unsigned long length, const std::function<bool()> &stillWaiting) {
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

void closePipes(std::initializer_list<int *> descriptors) noexcept {
    for (int *fd : descriptors) {
        if (*fd != -1) {
            CfifoPipe::close(*fd);
            *fd = -1;
        }
    }
}

} // namespace tessik::internal
