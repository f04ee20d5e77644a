// Where a track's frames come from, in decode order, for its renderer: their
// display order, the image description each needs, and their bytes.
//
// A track's own samples serve every media but a muxed MPEG stream, whose
// frames are the packets of its container's first video stream (its
// display times in the media's units from the container's start; none when
// it has no video), found as far as they are asked for, read through a
// demuxer of its own and described by an image description of that
// stream's codec.
#pragma once

#include "platform/movies/internal/DisplayOrder.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/toolbox/MacMemory.h"

#include <memory>

namespace platform::movies::internal {

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // The frames known so far; made again when they change, so a reference
    // to it lasts only until the next call on the source.
    virtual const DisplayOrder &displayOrder() = 0;
    // Makes the frames shown up to mediaTime known, with those a decoder
    // needs to give them back.
    virtual void reach(int64_t /*mediaTime*/) {}
    // Makes more frames known: false when none follow.
    virtual bool extend() { return false; }
    // The description (from 0) the frame needs; false for no such frame.
    virtual bool descriptionOf(uint64_t frame, uint32_t &index) = 0;
    // Fills into with that image description: noErr or the failure.
    virtual OSErr description(uint32_t index, Handle into) = 0;
    // Reads the frame's bytes into bytes, resized to fit.
    virtual OSErr read(uint64_t frame, Handle bytes) = 0;
};

std::unique_ptr<FrameSource> makeFrameSource(const MediaRecord &media);

} // namespace platform::movies::internal
