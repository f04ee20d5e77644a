// Track lookups that the movie instance's queries share.
#pragma once

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/Movies.h"

namespace tessik::internal {

// The media handler of the track's media; a track without media or handler
// throws CNullPointerException "Error: mhlr is null!".
MediaHandler mediaHandlerOf(Track track);
// The handler was asked and said yes.
bool reportsCharacteristic(MediaHandler handler, OSType characteristic);
// The first visual track, else the first audible one, enabled or not.
Track firstVisualOrAudibleTrack(Movie movie);
// The first enabled track of media type 'vide'.
Track firstEnabledVideoTrack(Movie movie);
// Among the enabled tracks, a second 'vide' track or a visual track of
// another media type: the movie's picture is no single video track.
bool hasCompositeVideo(Movie movie);

} // namespace tessik::internal
