/*
 * Checks the arguments of the movie toolkit's drawing and timing calls, hands the work to the
 * movie's renderer, and searches the tracks for the next time the picture changes. The public
 * calls answer invalidMovie for a null movie and otherwise record their outcome as the toolkit's
 * last status. Setting a world or asking for an update only changes state; the drawing waits for
 * MoviesTask. The search walks the placed edits of the matching tracks, converts between movie and
 * media time, and keeps the earliest sample start it meets.
 */
#include "platform/movies/MovieRendering.h"

#include "platform/movies/MoviesTesting.h"
#include "platform/movies/internal/Characteristics.h"
#include "platform/movies/internal/LastError.h"
#include "platform/movies/internal/MovieRenderer.h"

#include <algorithm>
#include <atomic>
#include <optional>

using namespace platform::movies::internal;

namespace {

// Counts over all movies of the process; atomic, so that calls on different threads do not lose
// counts.
std::atomic<int> gMoviesTaskCalls{0};

bool trackIsOfTypes(const TrackRecord &track, SInt16 count, const OSType *types) {
    // Answered before types is touched, so types may be null when the count is 0 or below.
    if (count <= 0) {
        return true;
    }
    return std::any_of(types, types + count, [&](OSType type) {
        return track.media->mediaType == type || mediaHasCharacteristic(*track.media, type);
    });
}

struct Interesting {
    int64_t time;
    int64_t duration;
};

// Whether the edit shows media somewhere after `after`.
bool showsAfter(const PlacedEdit &placed, int64_t after) {
    // A negative media time marks an empty edit. The last time inside an edit is start + length -
    // 1, so one over [0, 10) still counts after 8 but not after 9.
    return placed.edit.mediaTime >= 0 && placed.start + placed.length > after + 1;
}

// The media time after which the edit's first sample start after `after`
// is looked for: one unit early, so that a sample whose start rounds onto a
// later movie time is not passed over.
int64_t searchedFrom(const TrackRecord &track, const PlacedEdit &placed, int64_t after) {
    if (placed.start > after) {
        return placed.edit.mediaTime;
    }
    return placed.edit.mediaTime + rescale(after - placed.start, track.movie->timeScale, track.media->timeScale) - 1;
}

// The first time after `after` at which the edit starts to show a sample,
// and how long it shows it.
std::optional<Interesting> firstShownAfter(const TrackRecord &track, const DisplayOrder &order,
                                           const PlacedEdit &placed, int64_t after) {
    if (!showsAfter(placed, after)) {
        return std::nullopt;
    }
    const int64_t end = placed.start + placed.length;
    const int64_t movieScale = track.movie->timeScale;
    const int64_t mediaScale = track.media->timeScale;
    const auto movieTimeOf = [&](int64_t mediaTime) {
        return placed.start + rescale(mediaTime - placed.edit.mediaTime, mediaScale, movieScale);
    };
    uint64_t sample = 0;
    int64_t media = placed.edit.mediaTime;
    int64_t when = placed.start;
    // An edit that begins later than after is itself the answer if a sample is shown at its first
    // media time; otherwise the next display time is searched for.
    if (placed.start <= after || !order.sampleShownAt(media, sample)) {
        int64_t from = searchedFrom(track, placed, after);
        // Movie scale 600, media scale 30000, edit at 0 from media time 0, after = 20: the search
        // starts at 999 and finds the sample at 1000, which is movie time 20 again, so a second
        // round finds 2000, time 40. Moving from up to media makes each round advance.
        do {
            if (!order.nextDisplayTime(from, media)) {
                return std::nullopt;
            }
            from = media;
            when = movieTimeOf(media);
        } while (when <= after);
        if (when >= end) {
            return std::nullopt;
        }
    }
    // A sample may last beyond the edit, so its display end is cut to the edit's end.
    return Interesting{when, std::min(end, movieTimeOf(order.shownUntil(media))) - when};
}

} // namespace

void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    theMovie->gworld = port;
    theMovie->device = gdh;
    // Told only after both fields are stored, so the movie already names the new world.
    rendererOf(*theMovie).worldChanged();
    recordStatus(noErr);
}

void GetMovieGWorld(Movie theMovie, CGrafPtr *port, GDHandle *gdh) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    if (port != nullptr) {
        *port = static_cast<CGrafPtr>(theMovie->gworld);
    }
    if (gdh != nullptr) {
        *gdh = static_cast<GDHandle>(theMovie->device);
    }
    recordStatus(noErr);
}

void SetMoviePlayHints(Movie theMovie, long flags, long flagsMask) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    rendererOf(*theMovie).setPlayHints(flags, flagsMask);
    recordStatus(noErr);
}

void SetMovieTimeValue(Movie theMovie, TimeValue newtime) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    rendererOf(*theMovie).setTime(newtime);
    recordStatus(noErr);
}

void MoviesTask(Movie theMovie, long /*maxMilliSecToUse*/) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    rendererOf(*theMovie).task();
    ++gMoviesTaskCalls;
    recordStatus(noErr);
}

OSErr UpdateMovie(Movie theMovie) {
    if (theMovie == nullptr) {
        return recordStatus(invalidMovie);
    }
    rendererOf(*theMovie).invalidate();
    return recordStatus(noErr);
}

ComponentResult GetMovieStatus(Movie theMovie, Track *firstProblemTrack) {
    // Cleared before the movie is checked, so the caller reads null even with invalidMovie.
    if (firstProblemTrack != nullptr) {
        *firstProblemTrack = nullptr;
    }
    if (theMovie == nullptr) {
        return recordStatus(invalidMovie);
    }
    const MovieRenderer &renderer = rendererOf(*theMovie);
    if (firstProblemTrack != nullptr) {
        *firstProblemTrack = renderer.problemTrack();
    }
    // Asking succeeded, so noErr is recorded even when the drawing status returned next is a
    // failure.
    recordStatus(noErr);
    return renderer.status();
}

void GetMovieNextInterestingTime(Movie theMovie, SInt16 interestingTimeFlags, SInt16 numMediaTypes,
                                 const OSType *whichMediaTypes, TimeValue time, Fixed rate, TimeValue *interestingTime,
                                 TimeValue *interestingDuration) {
    if (theMovie == nullptr) {
        recordStatus(invalidMovie);
        return;
    }
    if (interestingTime == nullptr || interestingTimeFlags != nextTimeMediaSample || rate <= 0 ||
        (numMediaTypes > 0 && whichMediaTypes == nullptr)) {
        // The outputs stay untouched here, so a caller must look at the status before reading
        // them.
        recordStatus(paramErr);
        return;
    }
    MovieRenderer &renderer = rendererOf(*theMovie);
    std::optional<Interesting> first;
    for (const auto &track : theMovie->tracks) {
        if (!track->enabled || track->media == nullptr || !trackIsOfTypes(*track, numMediaTypes, whichMediaTypes)) {
            continue;
        }
        const std::vector<PlacedEdit> edits = placedEdits(*track);
        int64_t furthest = 0;
        for (const PlacedEdit &placed : edits) {
            // The furthest point at which a search of this track starts, with the one unit taken
            // off by searchedFrom put back; one display order then serves all the track's edits.
            furthest = showsAfter(placed, time) ? std::max(furthest, searchedFrom(*track, placed, time) + 1) : furthest;
        }
        const DisplayOrder &order = renderer.displayOrderOf(*track, furthest);
        for (const PlacedEdit &placed : edits) {
            const std::optional<Interesting> found = firstShownAfter(*track, order, placed, time);
            // On equal times the track met first wins, and its duration is the one reported.
            if (found && (!first || found->time < first->time)) {
                first = found;
            }
        }
    }
    *interestingTime = first ? TimeValue(first->time) : -1;
    if (interestingDuration != nullptr) {
        *interestingDuration = first ? TimeValue(first->duration) : 0;
    }
    recordStatus(noErr);
}

namespace platform::movies::testing {

// Unlike the public calls, this one needs a movie that is not null.
long playHints(Movie theMovie) { return rendererOf(*theMovie).playHints(); }
int moviesTaskCalls() { return gMoviesTaskCalls.load(); }

} // namespace platform::movies::testing
