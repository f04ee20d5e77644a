// Test hooks of the movie toolkit stand-in. The count of pixel-format
// registrations shows how often a caller registered; a forced refusal makes
// AddImageDescriptionExtension and KestoSoundDescriptionCreate answer the
// given status (noErr ends the refusal), so a caller's error paths can be
// reached. The generic media handler's hooks show the requests it got and
// change its registration and its can-do answers. All are process-wide.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/Components.h"
#include "platform/movies/Movies.h"

#include <vector>

namespace platform::movies::testing {

int pixelFormatRegistrations();
// How often EnterMovies was called in this process.
int enterMoviesCalls();
void forceRefusal(OSStatus status);
// How many audio extraction fills and current-time settings (seeks) were
// made in this process.
int audioExtractionFills();
int audioExtractionSeeks();
// How many decompression sequences were begun (DecompressSequenceBeginS)
// and masks set on open ones (SetDSequenceMask) in this process.
int decompressionSequenceBegins();
int decompressionMaskChanges();

// One request the generic media handler got, with the target its instance
// held after handling it.
struct MediaHandlerRequest {
    SInt16 selector;
    ComponentInstance target;
};
// The requests it got since the last call, oldest first.
std::vector<MediaHandlerRequest> takeGenericMediaHandlerRequests();
// Removes (false) or restores (true) its registration: noErr, or the
// component manager's status (validInstancesExist while one is open).
OSErr setGenericMediaHandlerRegistered(bool registered);
// Its can-do answer for selector, until reset.
void setGenericMediaHandlerCanDo(SInt16 selector, ComponentResult answer);
void resetGenericMediaHandlerCanDo();

// The play hints the movie keeps (MovieRendering.h), and how many times
// MoviesTask ran in this process.
long playHints(Movie theMovie);
int moviesTaskCalls();

} // namespace platform::movies::testing
