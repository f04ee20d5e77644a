// The process-wide table of open image sequences, compression and
// decompression alike, so that CDSequenceEnd ends either kind. Identifiers
// count up from 1 and are never reused in a process. The table is
// thread-safe; a sequence itself is used by one thread at a time.
#pragma once

#include "platform/movies/ImageCompression.h"

#include <memory>

namespace platform::movies::internal {

class ImageSequenceObject {
  public:
    virtual ~ImageSequenceObject() = default;
};

ImageSequence addSequence(std::unique_ptr<ImageSequenceObject> sequence);
ImageSequenceObject *findSequence(ImageSequence seqID);
// False for an identifier that names no open sequence.
bool endSequence(ImageSequence seqID);

// The open sequence of that kind, or null.
template <class Kind> Kind *findSequenceOf(ImageSequence seqID) { return dynamic_cast<Kind *>(findSequence(seqID)); }

} // namespace platform::movies::internal
