// Which registered data handler serves a data reference, for reading and
// writing alike, and how a handler's answers read as toolkit statuses.
#pragma once

#include "platform/movies/DataHandlers.h"

namespace platform::movies::internal {

// The newest 'dhlr' component of the reference's type or, when several are
// registered, the one whose can-use request stores the most usage flags
// (the newest of equals); null when none is registered.
Component chooseDataHandler(Handle dataRef, OSType dataRefType);

// Statuses are 16-bit; a component result that is none (such as
// badComponentSelector) reads as paramErr.
constexpr OSErr statusOfAnswer(ComponentResult result) {
    return result == OSErr(result) ? OSErr(result) : OSErr(paramErr);
}

} // namespace platform::movies::internal
