// Fuzzes our movie atom reader. The input is a movie file; beyond "no
// crash, no leak, no undefined behaviour" it checks that every sample the
// tables of an accepted movie describe can be located and timed, and that
// each description's parsed view keeps its size. Data references are only
// parsed into paths, never opened.
#include "fuzz/MovieChecks.h"
#include "platform/movies/internal/AtomReader.h"
#include "platform/movies/internal/DataReferences.h"
#include "platform/movies/internal/DescriptionLayout.h"

using namespace platform::movies::internal;
using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemoryByteSource source(data, size);
    MovieRecord movie;
    if (readMovieAtoms(source, movie) != 0) {
        require(movie.tracks.empty());
        return 0;
    }
    fuzzing::walkMovie(movie, [](const MediaRecord &, const SampleLocation &) {});
    for (const auto &track : movie.tracks) {
        for (const StoredDescription &description : track->media->descriptions) {
            require(hostView(track->media->mediaType, description.stored).size() == description.stored.size());
        }
        for (const DataReference &reference : track->media->dataReferences) {
            pathOfDataReference(reference);
        }
    }
    return 0;
}
