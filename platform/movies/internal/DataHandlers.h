// The toolkit's built-in data handlers for local files: a 'dhlr' component
// for 'url ' references holding a file URL and one for 'alis' records, each
// following its reference to a regular file only (DataReferences.h).
//
// They serve the movie reader (DataHandlerSource.h): set-data-ref, can-use
// (kDataHCanRead for a reference naming a local file, else no flags),
// open-for-read (paramErr for a reference naming no local file, fnfErr for
// a missing file, ioErr for anything that is no regular file), close-for-read
// and kDataHGetOpenFileDescriptorSelect, which hands the reader a descriptor
// of the open file of its own.
#pragma once

namespace platform::movies::internal {

// Registers both handlers the first time it is called; later calls change
// nothing.
void registerLocalFileDataHandlers();

} // namespace platform::movies::internal
