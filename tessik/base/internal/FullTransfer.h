// The loop of a transfer that moves a whole count through a descriptor in
// as many system calls as it takes.
//
// step(done) makes one call for the bytes from done on and answers what it
// moved, or -1 with errno set. A call that a signal interrupted (EINTR) is
// made again. The loop ends when count bytes moved, when a call moved
// nothing (the end of a file, or a target that takes nothing), or when one
// failed; the result says how many bytes moved and the error number of the
// failure (0 when there was none).
#pragma once

#include <cerrno>
#include <cstdint>

namespace tessik::internal {

struct TransferResult {
    int64_t done = 0;
    int error = 0;
};

template <class Step> TransferResult transferFully(int64_t count, Step step) {
    TransferResult result;
    while (result.done < count) {
        const auto moved = step(result.done);
        if (moved > 0) {
            result.done += moved;
        } else if (moved == 0) {
            break;
        } else if (errno != EINTR) {
            result.error = errno;
            break;
        }
    }
    return result;
}

} // namespace tessik::internal
