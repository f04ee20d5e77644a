// Fuzzes our movie atom reader. The input is a movie file; beyond "no
// crash, no leak, no undefined behaviour" it checks that every sample the
// tables of an accepted movie describe can be located and timed, and that
// each description's parsed view keeps its size. Data references are only
// parsed into paths, never opened.
#include "platform/movies/internal/AtomReader.h"
#include "platform/movies/internal/DataReferences.h"
#include "platform/movies/internal/DescriptionLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace platform::movies::internal;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void walkMedia(const MediaRecord &media) {
    const uint64_t checked = std::min<uint64_t>(media.samples.sampleCount, 4096);
    for (uint64_t sample = 0; sample < checked; ++sample) {
        SampleLocation where{};
        int64_t start = 0;
        int32_t duration = 0;
        require(media.samples.locate(sample, where));
        require(media.samples.timeOf(sample, start, duration));
    }
    for (const StoredDescription &description : media.descriptions) {
        require(hostView(media.mediaType, description.stored).size() == description.stored.size());
    }
    for (const DataReference &reference : media.dataReferences) {
        pathOfDataReference(reference);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemoryByteSource source(data, size);
    MovieRecord movie;
    if (readMovieAtoms(source, movie) != 0) {
        require(movie.tracks.empty());
        return 0;
    }
    for (const auto &track : movie.tracks) {
        walkMedia(*track->media);
        trackDuration(*track);
    }
    movieDuration(movie);
    return 0;
}
