// The status that GetMoviesError answers: the last one a call recorded on
// the calling thread.
#pragma once

#include "platform/movies/MoviesErrors.h"

namespace platform::movies::internal {

// Records status for the calling thread and gives it back.
OSErr recordStatus(OSErr status);
OSErr lastStatus();

} // namespace platform::movies::internal
