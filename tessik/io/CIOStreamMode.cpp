/*
 * Turns the mode bits into the flags of the POSIX open call, first choosing one access mode and
 * then adding the modifiers.
 */
#include "tessik/io/CIOStreamMode.h"

#include <fcntl.h>

namespace tessik {

CIOStreamMode::~CIOStreamMode() = default;

int CIOStreamMode::GetPosixOpenMode() const {
    const bool reads = (m_openMode & kRead) != 0;
    const bool writes = (m_openMode & kWrite) != 0;
    // 2, 16 and 32 together (50) give O_WRONLY, O_TRUNC and O_CREAT.
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if ((m_openMode & kAppend) != 0) {
        flags |= O_APPEND;
    }
    if ((m_openMode & kTruncate) != 0) {
        flags |= O_TRUNC;
    }
    if ((m_openMode & kCreate) != 0) {
        flags |= O_CREAT;
    }
    return flags;
}

} // namespace tessik
