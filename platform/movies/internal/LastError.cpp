/*
 * Keeps one status per thread, noErr at first; recording noErr replaces an earlier failure.
 */
#include "platform/movies/internal/LastError.h"

namespace platform::movies::internal {

namespace {

thread_local OSErr tLastError = noErr;

} // namespace

OSErr recordStatus(OSErr status) {
    tLastError = status;
    return status;
}

OSErr lastStatus() { return tLastError; }

} // namespace platform::movies::internal
