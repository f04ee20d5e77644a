#include "platform/movies/internal/PixelPacking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Full-range BT.601 with 15 fractional bits. Luma's row sums to 1; each
// chroma row sums to 0 with 0.5 taken just below it, so no result leaves
// 0 ... 255 and none needs clamping.
constexpr int kLumaRed = 9798;
constexpr int kLumaGreen = 19235;
constexpr int kLumaBlue = 3735;
constexpr int kLumaRounding = 1 << 14;
constexpr int kCbRed = -5529;
constexpr int kCbGreen = -10854;
constexpr int kCbBlue = 16383;
constexpr int kCrRed = 16383;
constexpr int kCrGreen = -13719;
constexpr int kCrBlue = -2664;
// Chroma weighs eight pixels (1, 3, 3, 1): three bits more, around 128.
constexpr int kChromaShift = 18;
constexpr int kChromaOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));
// 'yuv2' keeps chroma signed: the bytes Cb and Cr of a group's word.
constexpr uint32_t kChromaSigns = 0x80008000;

// The group of first and second, with their outer neighbours before and
// after (ARGB pixels), as the word whose bytes from the lowest up are Y0,
// Cb, Y1, Cr.
uint32_t packedGroup(const uint8_t *before, const uint8_t *first, const uint8_t *second, const uint8_t *after) {
    const auto luma = [](const uint8_t *pixel) {
        return uint32_t(kLumaRed * pixel[1] + kLumaGreen * pixel[2] + kLumaBlue * pixel[3] + kLumaRounding) >> 15;
    };
    int sums[3];
    for (int channel = 1; channel <= 3; ++channel) {
        sums[channel - 1] = before[channel] + 3 * (first[channel] + second[channel]) + after[channel];
    }
    const auto chroma = [&sums](int red, int green, int blue) {
        return uint32_t(red * sums[0] + green * sums[1] + blue * sums[2] + kChromaOffset) >> kChromaShift;
    };
    return (luma(first) | chroma(kCbRed, kCbGreen, kCbBlue) << 8 | luma(second) << 16 |
            chroma(kCrRed, kCrGreen, kCrBlue) << 24) ^
           kChromaSigns;
}

#if defined(__SSE2__)
// The same arithmetic on four groups at once, each in a 32-bit lane.
// Channels sit as 16-bit pairs (red, blue) and (alpha, green), which
// _mm_madd_epi16 weighs and adds in one step.
constexpr int kGroupsAtOnce = 4;

__m128i coefficientPair(int low, int high) {
    return _mm_set1_epi32(int(uint32_t(uint16_t(low)) | uint32_t(high) << 16));
}

// The even and the odd pixels of the eight from pixels on.
void loadPairs(const uint8_t *pixels, __m128i &even, __m128i &odd) {
    const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels)));
    const __m128 high = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + 16)));
    even = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Packs the four groups from pixels on; reads the two pixels before them
// and the two after.
void packGroupsSSE2(const uint8_t *pixels, uint8_t *dest) {
    __m128i first, second, beforePairs, before, after, afterPairs;
    loadPairs(pixels, first, second);
    loadPairs(pixels - 8, beforePairs, before);
    loadPairs(pixels + 8, after, afterPairs);
    const __m128i bytePairs = _mm_set1_epi32(0x00FF00FF);
    const auto redBlue = [bytePairs](__m128i p) { return _mm_and_si128(_mm_srli_epi32(p, 8), bytePairs); };
    const auto alphaGreen = [bytePairs](__m128i p) { return _mm_and_si128(p, bytePairs); };
    const auto luma = [&](__m128i p) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(redBlue(p), coefficientPair(kLumaRed, kLumaBlue)),
                                          _mm_madd_epi16(alphaGreen(p), coefficientPair(0, kLumaGreen)));
        return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kLumaRounding)), 15);
    };
    const auto weighed = [&](auto channels) {
        const __m128i middle = _mm_add_epi16(channels(first), channels(second));
        return _mm_add_epi16(_mm_add_epi16(channels(before), channels(after)),
                             _mm_add_epi16(middle, _mm_add_epi16(middle, middle)));
    };
    const __m128i redBlueSums = weighed(redBlue);
    const __m128i alphaGreenSums = weighed(alphaGreen);
    const auto chroma = [&](int red, int green, int blue) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(redBlueSums, coefficientPair(red, blue)),
                                          _mm_madd_epi16(alphaGreenSums, coefficientPair(0, green)));
        return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kChromaOffset)), kChromaShift);
    };
    const __m128i groups = _mm_or_si128(
        _mm_or_si128(luma(first), _mm_slli_epi32(chroma(kCbRed, kCbGreen, kCbBlue), 8)),
        _mm_or_si128(_mm_slli_epi32(luma(second), 16), _mm_slli_epi32(chroma(kCrRed, kCrGreen, kCrBlue), 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), _mm_xor_si128(groups, _mm_set1_epi32(int(kChromaSigns))));
}
#endif

void packRow(const uint8_t *argb, int width, uint8_t *dest) {
    const auto pixel = [argb, width](int x) { return argb + 4 * std::clamp(x, 0, width - 1); };
    const auto packOne = [&](int x) {
        const uint32_t group = packedGroup(pixel(x - 1), pixel(x), pixel(x + 1), pixel(x + 2));
        const int bytes = std::min(4, 2 * (width - x));
        for (int at = 0; at < bytes; ++at) {
            dest[2 * x + at] = uint8_t(group >> (8 * at));
        }
    };
    int x = 0;
#if defined(__SSE2__)
    // The groups whose neighbours all lie in the row, four at a time.
    packOne(0);
    for (x = 2; x + 2 * kGroupsAtOnce + 2 <= width; x += 2 * kGroupsAtOnce) {
        packGroupsSSE2(argb + 4 * x, dest + 2 * x);
    }
#endif
    for (; x < width; x += 2) {
        packOne(x);
    }
}

} // namespace

bool packYUV2(const uint8_t *argb, int argbRowBytes, int width, int height, uint8_t *dest, int destRowBytes) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    for (int row = 0; row < height; ++row) {
        packRow(argb + ptrdiff_t(row) * argbRowBytes, width, dest + ptrdiff_t(row) * destRowBytes);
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
