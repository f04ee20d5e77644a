// Following a movie's data references to the files they name. References
// come from movie files, so they are outside input: only file URLs and the
// alias records (FSResolveAlias) are followed, and only to regular files
// (ByteSource.h's openRegularFile); never a network or any other reference.
#pragma once

#include "platform/movies/internal/MovieModel.h"

#include <string>

namespace platform::movies::internal {

// The local path of a 'file' URL with no host or "localhost", percent
// escapes decoded; empty for any other URL or a path holding NUL.
std::string pathOfFileURL(const std::string &url);
// The local file a non-self data reference names; empty when it names none.
std::string pathOfDataReference(const DataReference &reference);

// Gives every data reference of the movie its byte source: the movie's own
// for self-references, the named regular file for the others. Marks the
// references that fail kDataRefWasNotResolved; true when all succeeded.
bool resolveDataReferences(MovieRecord &movie);

} // namespace platform::movies::internal
