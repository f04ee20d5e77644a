#include "platform/movies/internal/DescriptionLayout.h"

#include "platform/movies/Movies.h"

#include <algorithm>
#include <bit>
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

std::initializer_list<uint8_t> layoutOf(OSType mediaType, const std::vector<uint8_t> &stored) {
    if (mediaType == VideoMediaType) {
        return kImage;
    }
    if (mediaType == TimeCodeMediaType) {
        return kTimeCode;
    }
    if (mediaType == SoundMediaType && stored.size() >= 18) {
        switch (stored[16] << 8 | stored[17]) {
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

} // namespace

std::vector<uint8_t> hostView(OSType mediaType, const std::vector<uint8_t> &stored) {
    std::vector<uint8_t> view(stored);
    size_t at = 0;
    const std::initializer_list<uint8_t> layout = layoutOf(mediaType, stored);
    for (auto field = layout.begin(); field != layout.end(); ++field) {
        if (*field == 0) {
            at += *++field;
            continue;
        }
        if (at + *field > view.size()) {
            break; // a short description keeps its remaining bytes as stored
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::reverse(view.begin() + long(at), view.begin() + long(at + *field));
        }
        at += *field;
    }
    return view;
}

} // namespace platform::movies::internal
