// tessik::CTolmRect: the framework's plain rectangle, four 16-bit signed
// coordinates in the order top, left, bottom, right (the movie toolkit's
// rectangle layout). A plain value without operations.
#pragma once

#include <cstdint>

namespace tessik {

struct CTolmRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

} // namespace tessik
