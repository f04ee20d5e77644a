// Test hooks of the movie toolkit stand-in. The count of pixel-format
// registrations shows how often a caller registered; a forced refusal makes
// AddImageDescriptionExtension and KestoSoundDescriptionCreate answer the
// given status (noErr ends the refusal), so a caller's error paths can be
// reached. Both are process-wide.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::movies::testing {

int pixelFormatRegistrations();
// How often EnterMovies was called in this process.
int enterMoviesCalls();
void forceRefusal(OSStatus status);
// How many audio extraction fills and current-time settings (seeks) were
// made in this process.
int audioExtractionFills();
int audioExtractionSeeks();

} // namespace platform::movies::testing
