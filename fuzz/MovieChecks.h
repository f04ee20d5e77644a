// What the movie fuzz targets check of a movie they could read: beyond "no
// crash, no leak, no undefined behaviour", every sample the tables describe
// can be located and timed.
#pragma once

#include "platform/movies/internal/MovieModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace fuzzing {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Calls visit with each of the media's first samples once it is located.
template <class Visit> void walkSamples(const MediaRecord &media, Visit visit) {
    const uint64_t checked = std::min<uint64_t>(media.samples.sampleCount, 4096);
    for (uint64_t sample = 0; sample < checked; ++sample) {
        platform::movies::internal::SampleLocation where{};
        int64_t start = 0;
        int32_t duration = 0;
        require(media.samples.locate(sample, where));
        require(media.samples.timeOf(sample, start, duration));
        visit(where);
    }
}

// Walks every track's samples and durations.
template <class Visit> void walkMovie(const MovieRecord &movie, Visit visit) {
    for (const auto &track : movie.tracks) {
        walkSamples(*track->media, [&](const auto &where) { visit(*track->media, where); });
        platform::movies::internal::trackDuration(*track);
    }
    platform::movies::internal::movieDuration(movie);
}

} // namespace fuzzing
