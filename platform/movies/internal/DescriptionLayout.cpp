#include "platform/movies/internal/DescriptionLayout.h"

#include "platform/movies/Movies.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace platform::movies::internal {

namespace {

// Field widths in bytes, in order; 0 marks a run of bytes kept as they are
// (its length follows as the next entry).
constexpr std::initializer_list<uint8_t> kCommon = {4, 4, 4, 2, 2};
constexpr std::initializer_list<uint8_t> kImage = {4, 4, 4, 2, 2, 2, 2, 4, 4, 4, 2, 2, 4, 4, 4, 2, 0, 32, 2, 2};
constexpr std::initializer_list<uint8_t> kSound0 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4};
constexpr std::initializer_list<uint8_t> kSound1 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4, 4, 4, 4, 4};
constexpr std::initializer_list<uint8_t> kSound2 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4, 4, 8, 4, 4, 4, 4, 4, 4};
constexpr std::initializer_list<uint8_t> kTimeCode = {4, 4, 4, 2, 2, 4, 4, 4, 4, 1, 1};

// soundVersion is the version field of a sound description, -1 for none.
std::initializer_list<uint8_t> layoutOf(OSType mediaType, int soundVersion) {
    if (mediaType == VideoMediaType) {
        return kImage;
    }
    if (mediaType == TimeCodeMediaType) {
        return kTimeCode;
    }
    if (mediaType == SoundMediaType) {
        switch (soundVersion) {
        case 0:
            return kSound0;
        case 1:
            return kSound1;
        case 2:
            return kSound2;
        default:
            break;
        }
    }
    return kCommon;
}

// The sound version at offset 16, read big-endian or in host order.
int soundVersion(const std::vector<uint8_t> &bytes, bool bigEndian) {
    if (bytes.size() < 18) {
        return -1;
    }
    uint16_t version = 0;
    std::memcpy(&version, bytes.data() + 16, sizeof version);
    return bigEndian ? bytes[16] << 8 | bytes[17] : version;
}

// Swaps the header fields of the layout between the two byte orders.
std::vector<uint8_t> swappedFields(const std::vector<uint8_t> &bytes, std::initializer_list<uint8_t> layout) {
    std::vector<uint8_t> view(bytes);
    size_t at = 0;
    for (auto field = layout.begin(); field != layout.end(); ++field) {
        if (*field == 0) {
            at += *++field;
            continue;
        }
        if (at + *field > view.size()) {
            break; // a short description keeps its remaining bytes as they are
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::reverse(view.begin() + long(at), view.begin() + long(at + *field));
        }
        at += *field;
    }
    return view;
}

} // namespace

std::vector<uint8_t> hostView(OSType mediaType, const std::vector<uint8_t> &stored) {
    return swappedFields(stored, layoutOf(mediaType, soundVersion(stored, true)));
}

std::vector<uint8_t> storedView(OSType mediaType, const std::vector<uint8_t> &host) {
    return swappedFields(host, layoutOf(mediaType, soundVersion(host, std::endian::native == std::endian::big)));
}

} // namespace platform::movies::internal
