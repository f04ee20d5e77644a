/*
 * Holds one forced status and six call counters as process-wide atomics: the internal functions
 * read the status and bump the counters, while the testing functions set the status and read the
 * counts.
 */
#include "platform/movies/internal/Refusal.h"

#include "platform/movies/MoviesTesting.h"

#include <atomic>

namespace {

// Nothing here sets a counter back to zero, so a test has to compare readings taken before and
// after the calls it watches.
std::atomic<OSStatus> gRefusal{noErr};
std::atomic<int> gRegistrations{0};
std::atomic<int> gEnterMoviesCalls{0};
std::atomic<int> gExtractionFills{0};
std::atomic<int> gExtractionSeeks{0};
std::atomic<int> gSequenceBegins{0};
std::atomic<int> gMaskChanges{0};

} // namespace

namespace platform::movies::internal {

OSStatus forcedRefusal() { return gRefusal.load(); }
void countPixelFormatRegistration() { ++gRegistrations; }
void countEnterMovies() { ++gEnterMoviesCalls; }
void countAudioExtractionFill() { ++gExtractionFills; }
void countAudioExtractionSeek() { ++gExtractionSeeks; }
void countDecompressionSequenceBegin() { ++gSequenceBegins; }
void countDecompressionMaskChange() { ++gMaskChanges; }

} // namespace platform::movies::internal

namespace platform::movies::testing {

int pixelFormatRegistrations() { return gRegistrations.load(); }
int enterMoviesCalls() { return gEnterMoviesCalls.load(); }
// The status stays in force for every later forcedRefusal() until another store; passing noErr
// lifts it.
void forceRefusal(OSStatus status) { gRefusal.store(status); }
int audioExtractionFills() { return gExtractionFills.load(); }
int audioExtractionSeeks() { return gExtractionSeeks.load(); }
int decompressionSequenceBegins() { return gSequenceBegins.load(); }
int decompressionMaskChanges() { return gMaskChanges.load(); }

} // namespace platform::movies::testing
