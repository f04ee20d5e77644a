// Writes a movie as one self-contained movie file through the data handler
// of a data reference (DataHandlerSink.h): the layout is computed first and
// the file written once, in order, so a handler that only counts or streams
// sees exactly the file.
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

#include "platform/movies/internal/MovieModel.h"
#include "platform/toolbox/MacMemory.h"

namespace platform::movies::internal {

// noErr; paramErr for a muxed 'MPEG' track, before any handler is opened;
// the sink's failure (cantFindHandler when no handler serves the type, else
// the handler's first failing answer); invalidMedia for a sample table
// whose chunks or times end before its samples; couldNotResolveDataRef for
// a sample whose bytes cannot be read. The existing file is deleted when
// the create flags hold createMovieFileDeleteCurFile.
OSErr flattenMovie(const MovieRecord &movie, long flags, Handle dataRef, OSType dataRefType, OSType creator,
                   long createMovieFileFlags);

} // namespace platform::movies::internal
