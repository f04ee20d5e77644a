// One visual track's decoder: a decompression sequence fed with the
// track's frames (FrameSource.h) in decode order, so that the frame shown
// at a media time lands in the movie's world.
//
// The decoder goes on from the last sample fed when the sample to show lies
// ahead in the same or the next group of samples; any other sample starts
// it again (flushed) at the sample's sync sample. Frames come back in
// display order, each stamped with its display time: frames before the one
// asked for are decoded without being drawn, and once the samples run out
// the decoder gives back what it still holds. Drawing maps the frame's
// image size onto the track's dimensions, then through the track's matrix
// and the movie's (scale and translation).
#pragma once

#include "platform/movies/ImageCompression.h"
#include "platform/movies/internal/DisplayOrder.h"
#include "platform/movies/internal/FrameSource.h"
#include "platform/movies/internal/MovieModel.h"

#include <memory>

namespace platform::movies::internal {

class TrackRenderer {
  public:
    explicit TrackRenderer(const TrackRecord &track);
    TrackRenderer(const TrackRenderer &) = delete;
    TrackRenderer &operator=(const TrackRenderer &) = delete;
    ~TrackRenderer();

    // Draws the sample shown at mediaTime into port, unless it is the one
    // drawn last there with the same matrix and accuracy and redraw is
    // false. Nothing is shown at a time without a sample. noErr, or the
    // status of the read, begin or frame that failed.
    OSErr draw(int64_t mediaTime, CGrafPtr port, const MatrixRecord &movieMatrix, CodecQ accuracy, bool redraw);
    // Ends the decoder (its world is going away).
    void end();
    // The frames' display order, known up to mediaTime (FrameSource.h).
    const DisplayOrder &displayOrder(int64_t mediaTime);

  private:
    const DisplayOrder &displayOrder() { return m_frames->displayOrder(); }
    OSErr show(uint64_t sample, bool drawEveryFrame);
    OSErr startAt(uint64_t syncSample);
    OSErr begin(uint32_t descriptionIndex);
    // Feeds the next sample, or asks for a held frame once none is left.
    OSErr feedNext(bool drawIt);
    MatrixRecord frameMatrix() const;

    const TrackRecord &m_track;
    std::unique_ptr<FrameSource> m_frames;
    Handle m_description = nullptr; // the open sequence's
    Handle m_bytes = nullptr;       // the sample being fed
    ImageSequence m_sequence = 0;
    uint32_t m_descriptionIndex = 0;
    CGrafPtr m_port = nullptr;
    MatrixRecord m_movieMatrix{};
    CodecQ m_accuracy = 0;
    uint64_t m_start = 0;      // the sync sample the decoder started at
    uint64_t m_next = 0;       // the next sample to feed
    uint64_t m_framesBack = 0; // frames given back since the start
    int64_t m_lastBack = -1;   // the display time of the last frame given back
    bool m_drained = false;    // nothing left in the decoder after the last sample
    int64_t m_drawn = -1;      // the sample drawn last
};

} // namespace platform::movies::internal
