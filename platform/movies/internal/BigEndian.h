// Big-endian integers in byte arrays, as movie files store them, built and
// read with shifts.
#pragma once

#include <cstdint>

namespace platform::movies::internal {

inline void storeBig32(unsigned char *at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

inline uint32_t loadBig32(const unsigned char *at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

} // namespace platform::movies::internal
