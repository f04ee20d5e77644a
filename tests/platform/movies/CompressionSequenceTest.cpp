/*
 * Compresses a synthetic picture with the built-in codecs, decodes it again and compares the
 * pixels. Ramps supplies the source image, compressOnce makes one frame and fills in its
 * description, and decodeOnce turns both back into 32-bit pixels. The description ties the two
 * halves together: decoding needs the one written while compressing. Other tests check that
 * quality changes the frame size, and what happens when a frame does not fit or a codec cannot
 * take the picture.
 */
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/Movies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 32-bit world of smooth colour ramps, as a camera would see.
struct Ramps {
    Ramps(int width, int height) : width(width), height(height), pixels(size_t(width) * size_t(height) * 4) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t *pixel = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                // The first byte is alpha, followed by red, green and blue. Alpha is the same in
                // all pixels.
                pixel[0] = 255;
                // Rises from left to right and stays within a byte: at width 64 the last column
                // gives 255 * 63 / 64 = 251.
                pixel[1] = uint8_t(255 * x / width);
                pixel[2] = uint8_t(255 * y / height);
                // The sine moves between 28 and 228, so it never leaves the range of a byte.
                pixel[3] = uint8_t(128 + 100 * std::sin(x / 20.0));
            }
        }
        // A Rect lists top, left, bottom and right, so height comes before width.
        const Rect bounds{0, 0, SInt16(height), SInt16(width)};
        // The world uses the vector's memory directly, with rows of 4 * width bytes, so the vector
        // must neither move nor be resized while the world exists.
        EXPECT_EQ(
            NewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 4 * width),
            noErr);
    }
    // Runs before the members are destroyed, so the world goes while its pixels are still there.
    ~Ramps() { DisposeGWorld(world); }
    // A copy would dispose of the same world a second time.
    Ramps(const Ramps &) = delete;
    Ramps &operator=(const Ramps &) = delete;
    PixMapHandle map() const { return GetGWorldPixMap(world); }
    int width;
    int height;
    std::vector<uint8_t> pixels;
    GWorldPtr world = nullptr;
};

// Compresses one frame of the source at quality; the frame's bytes and
// its description.
std::vector<uint8_t> compressOnce(const Ramps &source, OSType type, CodecQ quality, ImageDescriptionHandle desc) {
    ImageSequence sequence = 0;
    EXPECT_EQ(CompressSequenceBegin(&sequence, source.map(), nullptr, nullptr, nullptr, 0, type, nullptr, quality,
                                    quality, 1, nullptr, 4, desc),
              noErr);
    // The upper bound for this picture and quality sets the buffer's size, and the check after
    // compression holds the codec to it.
    long worst = 0;
    EXPECT_EQ(GetMaxCompressionSize(source.map(), nullptr, 0, quality, type, nullptr, &worst), noErr);
    std::vector<uint8_t> bytes(static_cast<size_t>(worst));
    // Goes in as the room available and comes back as the bytes used.
    long size = worst;
    EXPECT_EQ(CompressSequenceFrame(sequence, source.map(), nullptr, 0x40, reinterpret_cast<Ptr>(bytes.data()), &size,
                                    nullptr, nullptr),
              noErr);
    EXPECT_LE(size, worst);
    EXPECT_EQ((*desc)->dataSize, size);
    // A negative size would turn into a huge one as size_t, so it is cut to 0; the failed
    // expectations above have then reported it.
    bytes.resize(size_t(std::max(size, 0L)));
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    return bytes;
}

// The frame decoded back into 32-bit pixels.
std::vector<uint8_t> decodeOnce(std::vector<uint8_t> &frame, ImageDescriptionHandle desc, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, SInt16(height), SInt16(width)};
    EXPECT_EQ(
        NewGWorldFromPtr(&port, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 4 * width),
        noErr);
    ImageSequence sequence = 0;
    EXPECT_EQ(DecompressSequenceBeginS(&sequence, desc, nullptr, 0, port, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       codecNormalQuality, anyCodec),
              noErr);
    EXPECT_EQ(DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(frame.data()), long(frame.size()), 0, nullptr,
                                       nullptr),
              noErr);
    // The sequence draws into port, so it ends before the port is disposed of.
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    DisposeGWorld(port);
    return pixels;
}

// Average difference per byte, over all four channels. Bytes 10 and 20 against 12 and 20 give (2 +
// 0) / 2 = 1. The second list must be at least as long as the first, which must not be empty.
double meanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / double(a.size());
}

TEST(CompressionSequence, EveryBuiltInRoundTripsThroughItsDecoder) {
    ASSERT_EQ(EnterMovies(), noErr);
    const struct {
        const char *type;
        int width;
        int height;
        SInt16 depth;
        // The largest mean difference accepted. Raw pixels must come back exactly; the others may
        // lose a little in colour conversion or compression. DV has a picture size of its own
        // because it does not accept the small one.
        double tolerance;
    } cases[] = {
        {"raw ", 64, 32, 32, 0.0}, {"yuv2", 64, 32, 24, 2.0}, {"2vuy", 64, 32, 24, 2.0},   {"yuvs", 64, 32, 24, 2.0},
        {"v210", 64, 32, 24, 2.0}, {"jpeg", 64, 32, 24, 3.0}, {"dvc ", 720, 480, 24, 3.0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.type);
        const OSType type = FourCC(*reinterpret_cast<const char(*)[5]>(test.type));
        CompressorComponent compressor = nullptr;
        DecompressorComponent decompressor = nullptr;
        EXPECT_EQ(FindCodec(type, anyCodec, &compressor, &decompressor), noErr);
        EXPECT_NE(compressor, nullptr);
        EXPECT_NE(decompressor, nullptr);
        const Ramps source(test.width, test.height);
        // Four bytes are far too few for a description, so beginning the sequence has to enlarge
        // the handle before the fields are read below.
        auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
        std::vector<uint8_t> frame = compressOnce(source, type, codecMaxQuality, desc);
        EXPECT_EQ((*desc)->cType, type);
        EXPECT_EQ((*desc)->width, test.width);
        EXPECT_EQ((*desc)->depth, test.depth);
        const std::vector<uint8_t> decoded = decodeOnce(frame, desc, test.width, test.height);
        EXPECT_LE(meanDifference(decoded, source.pixels), test.tolerance);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

TEST(CompressionSequence, QualityScalesTheJPEGEncoder) {
    ASSERT_EQ(EnterMovies(), noErr);
    // One source serves the three runs, so nothing but the quality can change the frame size.
    const Ramps source(128, 64);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    const size_t low = compressOnce(source, FourCC("jpeg"), codecMinQuality, desc).size();
    const size_t normal = compressOnce(source, FourCC("jpeg"), codecNormalQuality, desc).size();
    const size_t high = compressOnce(source, FourCC("jpeg"), codecMaxQuality, desc).size();
    EXPECT_LT(low, normal);
    EXPECT_LT(normal, high);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST(CompressionSequence, AFrameLargerThanTheRoomWritesNothing) {
    ASSERT_EQ(EnterMovies(), noErr);
    const Ramps source(8, 4);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    ImageSequence sequence = 0;
    ASSERT_EQ(CompressSequenceBegin(&sequence, source.map(), nullptr, nullptr, nullptr, 0, FourCC("yuv2"), nullptr,
                                    codecNormalQuality, codecNormalQuality, 1, nullptr, 4, desc),
              noErr);
    // Filled with a pattern so that any write would show. The buffer has 64 bytes although 63 are
    // offered, so a codec that wrote the full frame would still stay inside it.
    std::vector<uint8_t> bytes(64, 0x5A);
    long size = 63;
    EXPECT_EQ(CompressSequenceFrame(sequence, source.map(), nullptr, 0, reinterpret_cast<Ptr>(bytes.data()), &size,
                                    nullptr, nullptr),
              codecSizeErr);
    // At two bytes a pixel, 8 by 4 pixels need 64 bytes, one more than offered. The needed size is
    // reported even though the call fails.
    EXPECT_EQ(size, 64);
    EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    // A type without a codec gives noCodecErr, while the DV attempt further down gives codecErr:
    // that codec exists but turns down a picture of 8 by 4. Neither call starts a sequence, so
    // there is nothing more to end.
    EXPECT_EQ(CompressSequenceBegin(&sequence, source.map(), nullptr, nullptr, nullptr, 0, FourCC("zzzz"), nullptr,
                                    codecNormalQuality, codecNormalQuality, 1, nullptr, 4, desc),
              noCodecErr);
    long worst = 0;
    EXPECT_EQ(GetMaxCompressionSize(source.map(), nullptr, 0, 0, FourCC("zzzz"), nullptr, &worst), noCodecErr);
    // DV knows only its own frame sizes.
    EXPECT_EQ(CompressSequenceBegin(&sequence, source.map(), nullptr, nullptr, nullptr, 0, FourCC("dvc "), nullptr,
                                    codecNormalQuality, codecNormalQuality, 1, nullptr, 4, desc),
              codecErr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

} // namespace
