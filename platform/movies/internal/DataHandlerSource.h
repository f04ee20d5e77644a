// The bytes of a data reference read through a registered data handler: the
// road by which a client's handler (or the stream data handler) serves the
// movie reader.
//
// The handler is the newest 'dhlr' component of the reference's type; of
// several, the one whose can-use request stores the most usage flags. It
// is opened, given the reference (10) and opened for reading (8). A handler
// that can hand over its open file (kDataHGetOpenFileDescriptorSelect, as
// the built-in ones for local files do) is read no further: the source
// reads that descriptor, when it is a regular file, directly. Else the size
// comes from 48, or 18 when the handler cannot do 48 (a negative size is
// unknown: the source then reads up to the largest offset). Reads go by 46,
// or 14 when the handler cannot do 46, in blocks of 32 KiB, never past the
// size; a completion not yet fired when the request returns is waited for
// with task requests (13) for at most 10 s. The first non-zero answer or
// completion status ends every later read and is kept as the source's
// status. The source closes the handler (9, then CloseComponent) when it
// goes.
#pragma once

#include "platform/movies/internal/ByteSource.h"
#include "platform/toolbox/MacMemory.h"

#include <memory>

namespace platform::movies::internal {

class DataHandlerByteSource : public ByteSource {
  public:
    // The first failure of the handler's reads; noErr while there is none.
    virtual OSErr status() const = 0;
};

// noErr and the source; cantFindHandler when no handler serves the type;
// the handler's answer when opening it fails.
OSErr openDataHandlerSource(Handle dataRef, OSType dataRefType, std::shared_ptr<const DataHandlerByteSource> &source);

} // namespace platform::movies::internal
