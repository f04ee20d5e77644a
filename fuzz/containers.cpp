// Fuzzes the import of other containers through libavformat. The input is
// a container file; beyond "no crash, no leak, no undefined behaviour" it
// checks that every sample of an imported movie can be located, timed and
// read from its own source.
#include "fuzz/MovieChecks.h"
#include "platform/movies/internal/ContainerImport.h"

#include <vector>

using namespace platform::movies::internal;
using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto source = std::make_shared<MemoryByteSource>(data, size);
    MovieRecord movie;
    if (importContainer(source, movie) != 0) {
        require(movie.tracks.empty());
        return 0;
    }
    std::vector<uint8_t> bytes;
    fuzzing::walkMovie(movie, [&bytes](const MediaRecord &media, const SampleLocation &where) {
        const uint16_t reference = media.descriptions.at(where.descriptionIndex).dataRefIndex();
        bytes.resize(where.size);
        require(media.dataReferences.at(reference - 1u).source->read(where.offset, bytes.data(), bytes.size()));
    });
    return 0;
}
