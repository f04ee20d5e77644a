// Opening the bytes a data reference names, for the calls that make a movie
// from one: 'url ' references holding a file URL and 'alis' records, each
// followed to a regular file only (DataReferences.h).
#pragma once

#include "platform/movies/internal/ByteSource.h"
#include "platform/toolbox/MacMemory.h"

#include <memory>

namespace platform::movies::internal {

// noErr and the source; paramErr for another type or a reference that names
// no local file; fnfErr or ioErr when the file cannot be opened as a
// regular file.
OSErr openDataReference(Handle dataRef, OSType dataRefType, std::shared_ptr<const ByteSource> &source);

} // namespace platform::movies::internal
