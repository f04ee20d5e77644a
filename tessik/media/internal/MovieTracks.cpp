/*
 * Answers questions about a movie's tracks and their media handlers for the rest of the media
 * code. The functions keep no state and look tracks up anew on each call, with indexes starting at
 * 1.
 */
#include "tessik/media/internal/MovieTracks.h"

#include "tessik/base/Guards.h"

namespace tessik::internal {

// A track without media and media without a handler both end in the same null error, named "mhlr".
MediaHandler mediaHandlerOf(Track track) {
    const Media media = GetTrackMedia(track);
    const MediaHandler handler = media == nullptr ? nullptr : GetMediaHandler(media);
    throwIfNull(handler, "mhlr");
    return handler;
}

// A handler that returns an error counts as lacking the characteristic.
bool reportsCharacteristic(MediaHandler handler, OSType characteristic) {
    Boolean has = false;
    return MediaHasCharacteristic(handler, characteristic, &has) == noErr && has;
}

// An audible track is looked for only when no visual one exists; disabled tracks count too.
Track firstVisualOrAudibleTrack(Movie movie) {
    const Track visual = GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, movieTrackCharacteristic);
    return visual != nullptr ? visual
                             : GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
}

Track firstEnabledVideoTrack(Movie movie) {
    return GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
}

// True for two enabled video tracks, or for a single enabled track of another type that is visual.
bool hasCompositeVideo(Movie movie) {
    int videoTracks = 0;
    const long count = GetMovieTrackCount(movie);
    for (long index = 1; index <= count; ++index) {
        const Track track = GetMovieIndTrack(movie, index);
        if (!GetTrackEnabled(track)) {
            continue;
        }
        const Media media = GetTrackMedia(track);
        // Starts at 0 so that a description that fills in nothing is not taken for video.
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == VideoMediaType) {
            if (++videoTracks == 2) {
                return true;
            }
        } else if (media != nullptr && reportsCharacteristic(GetMediaHandler(media), VisualMediaCharacteristic)) {
            return true;
        }
    }
    return false;
}

} // namespace tessik::internal
