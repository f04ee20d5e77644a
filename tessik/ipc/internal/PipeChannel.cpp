#include "tessik/ipc/internal/PipeChannel.h"

#include "tessik/base/CSTR.h"
#include "tessik/ipc/CfifoPipe.h"

namespace tessik::internal {

namespace {
constexpr double kSliceSeconds = 0.5;
} // namespace

const CStringRef s_serverBusy = CSTR("IPC server app busy");

CStringRef pipeNameFor(const char *format, int clientPid) { return CStringRef(CString::sprintf(format, clientPid)); }

bool readWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer) {
    while (CfifoPipe::read(fd, buffer, length, kSliceSeconds, false) == 1) {
        if (peer.isGone()) {
            return false;
        }
    }
    return true;
}

} // namespace tessik::internal
