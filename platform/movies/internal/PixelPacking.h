// The pixel packers and converters behind the stand-in's own codecs.
//
// 'yuv2' is 8-bit Y'CbCr 4:2:2 in the byte order Y0, Cb, Y1, Cr with
// full-range luma and chroma stored signed (XOR 0x80 of the usual unsigned
// value). packYUV2 turns ARGB rows (bytes alpha, red, green, blue) into it
// with full-range BT.601 coefficients, in integers: luma from each pixel,
// chroma of each pair sited between its two pixels, from them and their
// outer neighbours weighted 1, 3, 3, 1 (libswscale's bilinear halving; the
// row's edge pixels stand in for neighbours past it). Rows are 2 x width
// bytes long: an odd width's last group ends after its Cb, its pixel
// standing in for the missing second. yuv2ToYUYV turns 'yuv2' bytes into
// plain YUYV (in place when source and destination are the same), leaving a
// trailing part group alone.
//
// 'r408' holds bytes alpha, Y', Cb, Cr per pixel with Y' zero-biased (0 is
// black, 219 white) and chroma signed; 'r4fl' holds native floats alpha,
// Y', Cb, Cr with Y' 0.0 to 1.0 and chroma -0.5 to 0.5. Both convert into
// 8-bit video-range planes Y, Cb, Cr, alpha (libswscale's YUVA 4:4:4),
// values rounded and clamped to 0...255.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::movies::internal {

// Four planes with their row strides, in the order Y, Cb, Cr, alpha.
struct PixelPlanes {
    uint8_t *planes[4];
    int strides[4];
};

// Packs width x height ARGB pixels into 'yuv2' rows destRowBytes apart (at
// least 2 x width), writing no byte past 2 x width in a row. False for an
// empty frame.
bool packYUV2(const uint8_t *argb, int argbRowBytes, int width, int height, uint8_t *dest, int destRowBytes);

void yuv2ToYUYV(const uint8_t *source, uint8_t *dest, size_t size);

void r408ToPlanes(const uint8_t *source, int sourceRowBytes, int width, int height, const PixelPlanes &dest);
void r4flToPlanes(const uint8_t *source, int sourceRowBytes, int width, int height, const PixelPlanes &dest);

} // namespace platform::movies::internal
