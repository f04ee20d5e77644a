#include "platform/movies/internal/PixelPacking.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::movies::internal {

namespace {

uint8_t clampedByte(double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

// Calls write(pixel, y, cb, cr, alpha) with the four plane bytes of every
// pixel of row `row`.
template <class Write> void writePlanes(const PixelPlanes &dest, int row, int width, Write write) {
    uint8_t *y = dest.planes[0] + ptrdiff_t(row) * dest.strides[0];
    uint8_t *cb = dest.planes[1] + ptrdiff_t(row) * dest.strides[1];
    uint8_t *cr = dest.planes[2] + ptrdiff_t(row) * dest.strides[2];
    uint8_t *alpha = dest.planes[3] + ptrdiff_t(row) * dest.strides[3];
    for (int pixel = 0; pixel < width; ++pixel) {
        write(pixel, y[pixel], cb[pixel], cr[pixel], alpha[pixel]);
    }
}

} // namespace

YUV2Packer::~YUV2Packer() { sws_freeContext(m_scaler); }

bool YUV2Packer::prepare(int width, int height) {
    if (m_scaler != nullptr && width == m_width && height == m_height) {
        return true;
    }
    sws_freeContext(m_scaler);
    // Chroma from every pixel, then halved: sharper, and libswscale's
    // quicker road for packed RGB in.
    m_scaler = sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height, AV_PIX_FMT_YUYV422,
                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) {
        return false;
    }
    m_width = width;
    m_height = height;
    // Full range on both sides: RGB in, BT.601 Y'CbCr out without headroom.
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_scaler, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    return true;
}

bool YUV2Packer::pack(const uint8_t *argb, int argbRowBytes, int width, int height, uint8_t *dest, int destRowBytes) {
    if (width <= 0 || height <= 0 || !prepare(width, height)) {
        return false;
    }
    size_t rowBytes = 2 * size_t(width);
    bool odd = width % 2 != 0;
    int packedRowBytes = odd ? int(rowBytes + 2) : destRowBytes;
    if (odd) {
        m_oddRows.resize(size_t(packedRowBytes) * size_t(height));
    }
    const uint8_t *sourcePlanes[4] = {argb};
    int sourceStrides[4] = {argbRowBytes};
    uint8_t *destPlanes[4] = {odd ? m_oddRows.data() : dest};
    int destStrides[4] = {packedRowBytes};
    sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, height, destPlanes, destStrides);
    for (int row = 0; row < height; ++row) {
        uint8_t *packed = dest + ptrdiff_t(row) * destRowBytes;
        if (odd) {
            std::memcpy(packed, m_oddRows.data() + size_t(row) * size_t(packedRowBytes), rowBytes);
            // The half group's Cb, which the whole groups leave.
            packed[rowBytes - 1] ^= 0x80;
        }
        yuv2ToYUYV(packed, packed, rowBytes);
    }
    return true;
}

void yuv2ToYUYV(const uint8_t *source, uint8_t *dest, size_t size) {
    size_t whole = size - size % 4;
    for (size_t at = 0; at < whole; at += 4) {
        dest[at] = source[at];
        dest[at + 1] = source[at + 1] ^ 0x80;
        dest[at + 2] = source[at + 2];
        dest[at + 3] = source[at + 3] ^ 0x80;
    }
    if (dest != source) {
        std::memcpy(dest + whole, source + whole, size - whole);
    }
}

void r408ToPlanes(const uint8_t *source, int sourceRowBytes, int width, int height, const PixelPlanes &dest) {
    for (int row = 0; row < height; ++row) {
        const uint8_t *pixels = source + ptrdiff_t(row) * sourceRowBytes;
        writePlanes(dest, row, width, [pixels](int pixel, uint8_t &y, uint8_t &cb, uint8_t &cr, uint8_t &alpha) {
            const uint8_t *at = pixels + 4 * pixel;
            alpha = at[0];
            y = uint8_t(std::min(255, at[1] + 16));
            cb = at[2] ^ 0x80;
            cr = at[3] ^ 0x80;
        });
    }
}

void r4flToPlanes(const uint8_t *source, int sourceRowBytes, int width, int height, const PixelPlanes &dest) {
    for (int row = 0; row < height; ++row) {
        const uint8_t *pixels = source + ptrdiff_t(row) * sourceRowBytes;
        writePlanes(dest, row, width, [pixels](int pixel, uint8_t &y, uint8_t &cb, uint8_t &cr, uint8_t &alpha) {
            float values[4];
            std::memcpy(values, pixels + 16 * pixel, sizeof values);
            alpha = clampedByte(255.0 * values[0]);
            y = clampedByte(16.0 + 219.0 * values[1]);
            cb = clampedByte(128.0 + 224.0 * values[2]);
            cr = clampedByte(128.0 + 224.0 * values[3]);
        });
    }
}

} // namespace platform::movies::internal
