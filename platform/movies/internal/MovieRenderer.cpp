/*
 * Draws a movie's enabled visual tracks into its graphics world, back to front, through one
 * renderer per track. task() picks and sorts the tracks, maps the movie time set beforehand into
 * each track's media and hands it to the track's renderer, which is made when first needed.
 * worldChanged() ends those renderers and marks the movie invalid; the next task() that finds a
 * world passes that mark on and clears it.
 */
#include "platform/movies/internal/MovieRenderer.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MovieRendering.h"
#include "platform/movies/Movies.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::movies::internal {

MovieRenderer &rendererOf(MovieRecord &movie) {
    if (movie.renderer == nullptr) {
        movie.renderer = std::make_shared<MovieRenderer>(movie);
    }
    return *movie.renderer;
}

TrackRenderer &MovieRenderer::rendererOf(const TrackRecord &track) {
    // operator[] leaves a null entry for a track not met before, which is filled below. The key is
    // the record's address, not its track ID.
    std::unique_ptr<TrackRenderer> &renderer = m_tracks[&track];
    if (renderer == nullptr) {
        renderer = std::make_unique<TrackRenderer>(track);
    }
    return *renderer;
}

void MovieRenderer::worldChanged() {
    for (auto &[track, renderer] : m_tracks) {
        renderer->end();
    }
    m_invalid = true;
}

void MovieRenderer::task() {
    m_status = noErr;
    m_problemTrack = nullptr;
    auto *port = static_cast<CGrafPtr>(m_movie.gworld);
    // Without a world the invalid mark stays set, so the first task() that has one still redraws.
    if (port == nullptr) {
        return;
    }
    std::vector<TrackRecord *> visual;
    for (const auto &track : m_movie.tracks) {
        const MediaRecord *media = track->media.get();
        if (track->enabled && media != nullptr &&
            (media->mediaType == VideoMediaType || (media->mediaType == MPEGMediaType && media->muxed.video))) {
            visual.push_back(track.get());
        }
    }
    // Higher layers lie behind lower ones: they are drawn first.
    std::stable_sort(visual.begin(), visual.end(),
                     [](const TrackRecord *a, const TrackRecord *b) { return a->layer > b->layer; });
    MatrixRecord movieMatrix{};
    std::memcpy(movieMatrix.matrix, m_movie.matrix, sizeof movieMatrix.matrix);
    const CodecQ accuracy = (m_hints & hintsHighQuality) != 0 ? codecHighQuality : codecNormalQuality;
    for (TrackRecord *track : visual) {
        const TimeValue mediaTime = TrackTimeToMediaTime(m_time, track);
        if (mediaTime < 0) {
            continue;
        }
        const OSErr status = rendererOf(*track).draw(mediaTime, port, movieMatrix, accuracy, m_invalid);
        // The first failure is kept with its track, and the tracks after it are still drawn.
        if (status != noErr && m_status == noErr) {
            m_status = status;
            m_problemTrack = track;
        }
    }
    m_invalid = false;
}

} // namespace platform::movies::internal
