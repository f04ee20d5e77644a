// Writes a movie as one self-contained movie file through a data handler:
// the layout is computed first and the file written once, in order, so a
// handler that only counts or streams sees exactly the file.
//
// 'ftyp', then 'mdat' and 'moov' ('moov' first under
// flattenDataMoovFirst); chunk offsets go in 'co64' once an offset
// passes 4 GiB. Samples go in chunks of about half a second per track in
// time order, or in one run per track under flattenDontInterleaveFlatten;
// flattenActiveTracksOnly leaves disabled tracks out. Each sample's bytes
// are read through the model from the reference it resolved; every media
// gets one self-reference. Sample descriptions, user data, edits and track
// references are copied as stored.
#pragma once

#include "platform/movies/DataHandlers.h"
#include "platform/movies/internal/MovieModel.h"

namespace platform::movies::internal {

// Writes through a handler open for writing: noErr, invalidMedia for a
// sample table whose chunks or times end before its samples,
// couldNotResolveDataRef for a sample whose bytes cannot be read, or the
// handler's first failing answer.
OSErr writeMovie(const MovieRecord &movie, long flags, ComponentInstance handler);

} // namespace platform::movies::internal
