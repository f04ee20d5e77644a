/*
 * Checks the pixel converters against three kinds of reference: the BT.601 formula, libswscale's
 * output, and small tables of expected bytes. In 'yuv2' the bytes run Y', Cb, Y', Cr with chroma
 * stored signed, so flipping a chroma byte's top bit gives the unsigned form. Where rows are
 * longer than their pixels, the spare bytes hold a guard value that shows writes past the end.
 * testPixels gives the same input for a given size on each run.
 */
#include "platform/movies/internal/PixelPacking.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::movies::internal;

namespace {

struct Colour {
    uint8_t red, green, blue;
};

// Full-range BT.601 Y', Cb, Cr of a colour, unsigned.
std::array<double, 3> fullRange601(Colour c) {
    // The luma weights add up to 1 and each chroma row's weights to 0, so greys give 128 for both
    // chroma values. Pure red gives about 76, 85 and 255.5.
    return {0.299 * c.red + 0.587 * c.green + 0.114 * c.blue,
            128 - 0.168736 * c.red - 0.331264 * c.green + 0.5 * c.blue,
            128 + 0.5 * c.red - 0.418688 * c.green - 0.081312 * c.blue};
}

TEST(PixelPacking, YUV2PacksFullRangeBT601WithSignedChromaRowsTwiceTheWidthLong) {
    const Colour colours[] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 32}};
    const uint8_t kGuard = 0xA5;
    for (int width : {2, 6, 3}) {
        for (const Colour &colour : colours) {
            SCOPED_TRACE(testing::Message() << "width " << width << " colour " << int(colour.red) << ","
                                            << int(colour.green) << "," << int(colour.blue));
            const int height = 2;
            const int argbRowBytes = 4 * width + 4;
            std::vector<uint8_t> argb(size_t(argbRowBytes) * height);
            for (size_t at = 0; at + 4 <= argb.size(); at += 4) {
                argb[at] = 255;
                argb[at + 1] = colour.red;
                argb[at + 2] = colour.green;
                argb[at + 3] = colour.blue;
            }
            // Three spare bytes a row: at width 3 the pixels take bytes 0 to 5, and 6 to 8 must
            // keep the guard.
            const int destRowBytes = 2 * width + 3;
            std::vector<uint8_t> dest(size_t(destRowBytes) * height, kGuard);
            ASSERT_TRUE(packYUV2(argb.data(), argbRowBytes, width, height, dest.data(), destRowBytes));
            std::array<double, 3> expected = fullRange601(colour);
            for (int row = 0; row < height; ++row) {
                const uint8_t *packed = dest.data() + row * destRowBytes;
                for (int at = 0; at < 2 * width; ++at) {
                    // Even bytes are Y', bytes 1 and 5 are Cb, 3 and 7 are Cr. In a frame of one
                    // colour, averaging neighbours changes nothing, so one expected triple serves
                    // the whole row.
                    double value = at % 2 == 0 ? expected[0] : expected[at % 4 == 1 ? 1 : 2];
                    int stored = at % 2 == 0 ? packed[at] : packed[at] ^ 0x80;
                    // Pure red or blue has a chroma of 255.5, which a byte can't hold, so the
                    // tolerance covers that as well as rounding.
                    EXPECT_NEAR(stored, value, 1.5) << "row " << row << " byte " << at;
                }
                for (int at = 2 * width; at < destRowBytes; ++at) {
                    EXPECT_EQ(packed[at], kGuard) << "row " << row << " past its pixels";
                }
            }
        }
    }
}

TEST(PixelPacking, YUV2RefusesAnEmptyFrame) {
    uint8_t pixel[4] = {};
    EXPECT_FALSE(packYUV2(pixel, 4, 0, 1, pixel, 4));
    EXPECT_FALSE(packYUV2(pixel, 4, 1, 0, pixel, 4));
}

// Rows of opaque ARGB: primaries, white and black, then ramps and noise.
std::vector<uint8_t> testPixels(int width, int height) {
    std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
    const uint8_t pure[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};
    uint32_t noise = 12345;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            uint8_t *pixel = &argb[(size_t(row) * size_t(width) + size_t(column)) * 4];
            // Unsigned arithmetic wraps at 32 bits, which keeps the sequence defined and
            // repeatable.
            noise = noise * 1103515245 + 12345;
            pixel[0] = 255;
            for (int channel = 0; channel < 3; ++channel) {
                // Runs of three pixels put colour edges both inside a chroma pair (columns 2 and
                // 3) and between two pairs (5 and 6). The ramp wraps at a byte: at width 8, column
                // 7, channel 2 it is 223 + 80 = 303, stored as 47.
                pixel[channel + 1] = row == 0   ? pure[(column / 3) % 6][channel]
                                     : row == 1 ? uint8_t(column * 255 / width + 40 * channel)
                                                : uint8_t(noise >> (8 * channel + 8));
            }
        }
    }
    return argb;
}

// libswscale's own full-range BT.601 packing with bilinear chroma, signed
// as 'yuv2' stores it.
std::vector<uint8_t> libswscaleYUV2(const std::vector<uint8_t> &argb, int width, int height) {
    std::vector<uint8_t> packed(size_t(width) * size_t(height) * 2);
    // Source and destination have the same size, so the bilinear filter matters for the halved
    // chroma. The other flags ask for accurate rounding and for chroma taken from the full input
    // width.
    SwsContext *scaler =
        sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height, AV_PIX_FMT_YUYV422,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The two 1s select full range for input and output, 0 leaves brightness alone, and 1 << 16 is
    // 1.0 for contrast and saturation. Without this call libswscale would write video-range
    // values.
    sws_setColorspaceDetails(scaler, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *in[4] = {argb.data()};
    const int inStrides[4] = {4 * width};
    uint8_t *out[4] = {packed.data()};
    const int outStrides[4] = {2 * width};
    sws_scale(scaler, in, inStrides, 0, height, out, outStrides);
    sws_freeContext(scaler);
    for (size_t at = 1; at < packed.size(); at += 2) {
        packed[at] ^= 0x80;
    }
    return packed;
}

TEST(PixelPacking, YUV2MatchesLibswscaleWithinOneStep) {
    // Widths at and past the groups packed together, with tails. Below 8
    // pixels libswscale narrows its filter (two taps at 4, lopsided at 6),
    // where the packer keeps the same weights.
    for (int width : {8, 10, 12, 18, 20, 64, 66, 720}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int height = 3;
        const std::vector<uint8_t> argb = testPixels(width, height);
        std::vector<uint8_t> packed(size_t(width) * height * 2);
        ASSERT_TRUE(packYUV2(argb.data(), 4 * width, width, height, packed.data(), 2 * width));
        const std::vector<uint8_t> expected = libswscaleYUV2(argb, width, height);
        int worst = 0;
        size_t worstAt = 0;
        for (size_t at = 0; at < packed.size(); ++at) {
            // Luma as is, chroma as the signed value it stores.
            const int ours = at % 2 == 0 ? packed[at] : int8_t(packed[at]);
            const int theirs = at % 2 == 0 ? expected[at] : int8_t(expected[at]);
            if (std::abs(ours - theirs) > worst) {
                worst = std::abs(ours - theirs);
                worstAt = at;
            }
        }
        // Reports the largest error of a width once; at width 8, index 37 is row 2, byte 5.
        EXPECT_LE(worst, 1) << "row " << worstAt / (2 * size_t(width)) << " byte " << worstAt % (2 * size_t(width));
    }
}

TEST(PixelPacking, YUV2OddWidthsRepeatTheLastPixelAndStopAtTwiceTheWidth) {
    const uint8_t kGuard = 0xA5;
    for (int width : {1, 3, 11, 13, 721}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int height = 3;
        const std::vector<uint8_t> argb = testPixels(width, height);
        std::vector<uint8_t> widened;
        for (int row = 0; row < height; ++row) {
            const auto rowStart = argb.begin() + ptrdiff_t(row) * 4 * width;
            widened.insert(widened.end(), rowStart, rowStart + 4 * width);
            // Repeats the row's last pixel, so a row of 3 becomes a row of 4 whose second pair is
            // two equal pixels.
            widened.insert(widened.end(), rowStart + 4 * (width - 1), rowStart + 4 * width);
        }
        const int destRowBytes = 2 * width + 2;
        std::vector<uint8_t> packed(size_t(destRowBytes) * height, kGuard);
        std::vector<uint8_t> even(size_t(width + 1) * height * 2);
        ASSERT_TRUE(packYUV2(argb.data(), 4 * width, width, height, packed.data(), destRowBytes));
        ASSERT_TRUE(packYUV2(widened.data(), 4 * (width + 1), width + 1, height, even.data(), 2 * (width + 1)));
        for (int row = 0; row < height; ++row) {
            const uint8_t *ours = packed.data() + row * destRowBytes;
            const uint8_t *whole = even.data() + row * 2 * (width + 1);
            // The widened row's last two bytes are left out of the comparison: at width 3, bytes 0
            // to 5 are compared, while bytes 6 and 7 of the odd row must still be guard.
            EXPECT_EQ(std::vector<uint8_t>(ours, ours + 2 * width), std::vector<uint8_t>(whole, whole + 2 * width))
                << "row " << row;
            EXPECT_EQ(ours[2 * width], kGuard) << "row " << row;
            EXPECT_EQ(ours[2 * width + 1], kGuard) << "row " << row;
        }
    }
}

TEST(PixelPacking, YUV2ToYUYVFlipsTheChromaSignOfWholeGroups) {
    // Two groups of four bytes and a tail of two. Within the groups each odd byte has its top bit
    // flipped, 0x00 to 0x80 and 0xFF to 0x7F; the tail is copied unchanged.
    const uint8_t source[] = {0x10, 0x00, 0x20, 0xFF, 0x30, 0x80, 0x40, 0x7F, 0x55, 0x66};
    const uint8_t expected[] = {0x10, 0x80, 0x20, 0x7F, 0x30, 0x00, 0x40, 0xFF, 0x55, 0x66};
    uint8_t copy[sizeof source];
    yuv2ToYUYV(source, copy, sizeof source);
    EXPECT_EQ(0, std::memcmp(copy, expected, sizeof expected));
    uint8_t inPlace[sizeof source];
    std::memcpy(inPlace, source, sizeof source);
    // Source and destination may be the same buffer.
    yuv2ToYUYV(inPlace, inPlace, sizeof source);
    EXPECT_EQ(0, std::memcmp(inPlace, expected, sizeof expected));
}

struct Planes {
    // One row of four planes, in the order Y, Cb, Cr, alpha. view points into bytes, so the
    // vectors must not be resized, and a copied Planes would still point at the first one's
    // memory.
    explicit Planes(int width) : bytes(4, std::vector<uint8_t>(size_t(width))) {
        for (int plane = 0; plane < 4; ++plane) {
            view.planes[plane] = bytes[size_t(plane)].data();
            view.strides[plane] = width;
        }
    }
    std::array<uint8_t, 4> pixel(int at) const {
        return {bytes[0][size_t(at)], bytes[1][size_t(at)], bytes[2][size_t(at)], bytes[3][size_t(at)]};
    }
    std::vector<std::vector<uint8_t>> bytes;
    PixelPlanes view{};
};

TEST(PixelPacking, R408AndR4flBecomeVideoRangePlanes) {
    // Per pixel: alpha, Y', Cb, Cr as stored, then Y, Cb, Cr, alpha expected.
    struct Case {
        uint8_t stored[4];
        float floats[4];
        // Luma gains 16 and signed chroma gains 128: the third row's 100, -128 and 127 become 116,
        // 0 and 255. Floats are first scaled by 219 for luma, 224 for chroma and 255 for alpha. In
        // the last row 250 + 16 and 2.0 * 219 + 16 both stop at 255.
        std::array<uint8_t, 4> expected;
    } cases[] = {
        {{255, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}, {16, 128, 128, 255}},            // black
        {{128, 219, 0, 0}, {128 / 255.0f, 1.0f, 0.0f, 0.0f}, {235, 128, 128, 128}}, // white, half alpha
        {{0, 100, 0x80, 0x7F}, {0.0f, 100 / 219.0f, -128 / 224.0f, 127 / 224.0f}, {116, 0, 255, 0}},
        {{255, 250, 0x10, 0xF0}, {1.0f, 2.0f, 16 / 224.0f, -16 / 224.0f}, {255, 144, 112, 255}}, // clamped luma
    };
    const int width = int(std::size(cases));
    std::vector<uint8_t> r408;
    std::vector<uint8_t> r4fl(size_t(width) * 16);
    for (int at = 0; at < width; ++at) {
        r408.insert(r408.end(), cases[at].stored, cases[at].stored + 4);
        std::memcpy(r4fl.data() + 16 * at, cases[at].floats, 16);
    }
    Planes from408(width);
    Planes from4fl(width);
    r408ToPlanes(r408.data(), 4 * width, width, 1, from408.view);
    r4flToPlanes(r4fl.data(), 16 * width, width, 1, from4fl.view);
    for (int at = 0; at < width; ++at) {
        EXPECT_EQ(from408.pixel(at), cases[at].expected) << "r408 pixel " << at;
        EXPECT_EQ(from4fl.pixel(at), cases[at].expected) << "r4fl pixel " << at;
    }
}

} // namespace
