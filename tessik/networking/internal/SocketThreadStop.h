// The destructors of the socket workers: a worker still running when its
// object goes is a caller's error. stopBeforeDestruction reports it on the
// standard error stream ("socket thread must be properly stopped before
// destructor called!"), asks the worker to exit and waits until it has, so
// the worker never runs on a destroyed object. It never throws.
#pragma once

#include "tessik/concurrency/CThread.h"

namespace tessik::internal {

void stopBeforeDestruction(CThread &worker) noexcept;

} // namespace tessik::internal
