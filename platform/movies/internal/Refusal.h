// The state behind the test hooks of MoviesTesting.h.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::movies::internal {

// The status a refusing call answers; noErr when calls go on as usual.
OSStatus forcedRefusal();
void countPixelFormatRegistration();
void countEnterMovies();
void countAudioExtractionFill();
void countAudioExtractionSeek();
void countDecompressionSequenceBegin();
void countDecompressionMaskChange();

} // namespace platform::movies::internal
