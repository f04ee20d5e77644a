// A movie's drawing state: its current time, play hints, the decoders of
// its visual tracks, whether it must be drawn again, and the status of its
// last drawing.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/movies/internal/TrackRenderer.h"

#include <map>
#include <memory>

namespace platform::movies::internal {

class MovieRenderer {
  public:
    explicit MovieRenderer(MovieRecord &movie) : m_movie(movie) {}

    void setTime(int32_t time) { m_time = time; }
    void setPlayHints(long flags, long mask) { m_hints = (m_hints & ~mask) | (flags & mask); }
    long playHints() const { return m_hints; }
    // The world changed: every decoder ends and the movie is drawn again.
    void worldChanged();
    void invalidate() { m_invalid = true; }
    // Draws the enabled visual tracks at the current time.
    void task();
    OSErr status() const { return m_status; }
    TrackRecord *problemTrack() const { return m_problemTrack; }
    // The track's frames, known at least up to mediaTime.
    const DisplayOrder &displayOrderOf(const TrackRecord &track, int64_t mediaTime) {
        return rendererOf(track).displayOrder(mediaTime);
    }

  private:
    TrackRenderer &rendererOf(const TrackRecord &track);

    MovieRecord &m_movie;
    int32_t m_time = 0;
    long m_hints = 0;
    bool m_invalid = true;
    OSErr m_status = noErr;
    TrackRecord *m_problemTrack = nullptr;
    std::map<const TrackRecord *, std::unique_ptr<TrackRenderer>> m_tracks;
};

// The movie's renderer, made on first use.
MovieRenderer &rendererOf(MovieRecord &movie);

} // namespace platform::movies::internal
