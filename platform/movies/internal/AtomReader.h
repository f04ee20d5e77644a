// Our reader of movie files: the top-level atoms, then the movie atom down
// to the sample tables (with sample-description extensions, user data and
// track references kept).
//
// Everything read is outside input: each atom's size (32-bit, 64-bit, or 0
// for "to the end of the parent") is checked against its parent, and each
// table's count against the atom's size, before anything is allocated or
// read; the movie atom is read whole only once its size has been checked
// against the source. The walk descends only along the atoms it knows, so
// nesting is bounded. Sample tables must agree with each other (counts,
// chunk runs, description and data-reference indexes); a movie that does
// not is refused whole.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/internal/MovieModel.h"

namespace platform::movies::internal {

// Fills an empty movie from the source: noErr, invalidMovie for a source
// without a readable movie atom or with damaged atoms, memFullErr.
OSErr readMovieAtoms(const ByteSource &source, MovieRecord &movie);

} // namespace platform::movies::internal
