#include "tessik/media/CPixMapCompressor.h"

#include "tessik/base/Guards.h"

#include <cstdint>

namespace tessik {

void yuv2_to_2vuy(void *data, unsigned int size) {
    if (size == 0) {
        return;
    }
    throwIfNull(data, "data");
    auto *bytes = static_cast<uint8_t *>(data);
    for (unsigned int at = 0; at + 4 <= size; at += 4) {
        unsigned y0 = bytes[at];
        unsigned u = bytes[at + 1];
        unsigned y1 = bytes[at + 2];
        unsigned v = bytes[at + 3];
        bytes[at] = uint8_t(u + 128);
        bytes[at + 1] = uint8_t(y0 * 220 / 256 + 18);
        bytes[at + 2] = uint8_t(v + 128);
        bytes[at + 3] = uint8_t(y1 * 220 / 256 + 18);
    }
}

} // namespace tessik
