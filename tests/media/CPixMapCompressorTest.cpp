/*
 * Checks the packing of pictures as 'yuv2' and '2vuy', first as a rewrite of plain bytes and then
 * through a compressor that reads a render buffer. The byte tests fix the conversion rule on short
 * groups, long runs and null data. The compressor tests fill a 32-bit buffer, ask for the
 * worst-case size, allocate that much and compress into it. For '2vuy' the compressor makes 'yuv2'
 * first and applies the same rewrite to its output, so the byte tests explain the values seen
 * there.
 */
#include "tessik/media/CPixMapCompressor.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "tessik/media/CRenderBufferCompressor.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tessik::CPixMapCompressor;
using tessik::CPixMapCompressorRef;
using tessik::CRenderBuffer;
using tessik::CRenderBufferCompressor;
using tessik::CRenderBufferRef;
using tessik::testing::thrown;

namespace {

TEST(CPixMapCompressor, Yuv2To2vuyRewritesWholeGroupsInPlace) {
    struct Case {
        std::vector<unsigned char> yuv2;
        // Luma and chroma swap places within each pair. Chroma gains 128 modulo 256, and luma
        // becomes luma * 220 / 256 + 18, rounded down. In the third case 0xF0 turns into 0x70, and
        // 0x10 into 13 + 18 = 31, which is 0x1F.
        std::vector<unsigned char> twoVuy;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, {0x80, 0x12, 0x80, 0x12}},
        {{0xFF, 0x7F, 0xFF, 0x80}, {0xFF, 0xED, 0x00, 0xED}},
        {{0x10, 0xF0, 0x20, 0x10}, {0x70, 0x1F, 0x90, 0x2D}},
        // A trailing part group stays as it is.
        {{0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD}, {0x80, 0x12, 0x80, 0x12, 0xAB, 0xCD}},
        {{0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
    };
    for (Case &c : cases) {
        tessik::yuv2_to_2vuy(c.yuv2.data(), unsigned(c.yuv2.size()));
        EXPECT_EQ(c.yuv2, c.twoVuy);
    }
}

TEST(CPixMapCompressor, Yuv2To2vuyRewritesLongRunsByTheSameRule) {
    // Runs long enough to be rewritten many groups at a time, with whole
    // groups and a part group after them.
    for (unsigned size : {16u, 36u, 70u}) {
        std::vector<unsigned char> bytes(size);
        for (unsigned at = 0; at < size; ++at) {
            // 37 is odd, so the pattern does not repeat within 256 bytes and a group that is
            // skipped or misplaced changes the result.
            bytes[at] = static_cast<unsigned char>(at * 37 + 11);
        }
        std::vector<unsigned char> expected = bytes;
        // Worked out from the untouched input, before the call below overwrites it. The bound
        // leaves the 2 spare bytes of the 70-byte run as they were copied.
        for (unsigned at = 0; at + 4 <= size; at += 4) {
            for (unsigned half : {0u, 2u}) {
                expected[at + half] = static_cast<unsigned char>(bytes[at + half + 1] + 128);
                expected[at + half + 1] = static_cast<unsigned char>(bytes[at + half] * 220 / 256 + 18);
            }
        }
        tessik::yuv2_to_2vuy(bytes.data(), size);
        EXPECT_EQ(bytes, expected) << size << " bytes";
    }
}

TEST(CPixMapCompressor, Yuv2To2vuyRefusesNullData) {
    EXPECT_EQ(thrown([] { tessik::yuv2_to_2vuy(nullptr, 4); }), "0x02000000 Error: data is null!");
    // With a size of 0 there is nothing to rewrite, so null is accepted.
    EXPECT_EQ(thrown([] { tessik::yuv2_to_2vuy(nullptr, 0); }), "no exception");
}

// A 32-bit buffer of one opaque colour.
CRenderBufferRef filledBuffer(int height, int width, uint8_t red, uint8_t green, uint8_t blue) {
    CRenderBufferRef buffer = CRenderBuffer::New(32, height, width, 0);
    for (int row = 0; row < height; ++row) {
        // Rows may be longer than 4 x width, so each one is found by the buffer's own row length.
        auto *pixels = static_cast<uint8_t *>(buffer->getBufferPtr()) + row * buffer->getInfo().m_rowBytes;
        for (int column = 0; column < width; ++column) {
            // The bytes of a pixel run alpha, red, green, blue.
            const uint8_t pixel[4] = {255, red, green, blue};
            std::memcpy(pixels + 4 * column, pixel, 4);
        }
    }
    return buffer;
}

class CPixMapCompressorTest : public ::testing::Test {
  protected:
    // A failed assertion in SetUp keeps the test body from running, so no test compresses without
    // the movie toolbox.
    void SetUp() override { ASSERT_EQ(EnterMovies(), noErr); }
};

TEST_F(CPixMapCompressorTest, TwoVuyIsYuv2ConvertedInPlace) {
    CRenderBufferRef white = filledBuffer(4, 6, 255, 255, 255);
    CPixMapCompressorRef compressor(new CRenderBufferCompressor(FourCC("2vuy"), white, codecMaxQuality));
    // The worst case is that of 'yuv2': rows of 2 x width bytes.
    EXPECT_EQ(compressor->maxCompressionSize(), 2u * 6 * 4);
    std::vector<uint8_t> out(compressor->maxCompressionSize(), 0);
    ASSERT_EQ(compressor->compress(out.data(), unsigned(out.size())), 48u);
    // Luma 255 becomes 237; chroma 0 (libswscale's white may carry -1)
    // becomes 128.
    for (size_t at = 0; at < out.size(); at += 4) {
        EXPECT_NEAR(out[at], 0x80, 1) << at;
        EXPECT_EQ(out[at + 1], 0xED) << at;
        EXPECT_NEAR(out[at + 2], 0x80, 1) << at;
        EXPECT_EQ(out[at + 3], 0xED) << at;
    }
}

TEST_F(CPixMapCompressorTest, NeverWritesPastTheRoomGiven) {
    CRenderBufferRef red = filledBuffer(4, 6, 255, 0, 0);
    CPixMapCompressorRef compressor(new CRenderBufferCompressor(FourCC("yuv2"), red, codecMaxQuality));
    const unsigned needed = compressor->maxCompressionSize();
    // Room for the 48 bytes needed and 16 guard bytes, filled with a pattern that makes stray
    // writes visible.
    std::vector<uint8_t> out(needed + 16, 0xA5);
    EXPECT_EQ(thrown([&] { compressor->compress(out.data(), needed - 1); }),
              "0x01000000 Compressed size 48 exceeded size of buffer passed in 47.  very bad!");
    // A refusal leaves the whole buffer untouched, including the 47 bytes that were offered.
    EXPECT_EQ(out, std::vector<uint8_t>(needed + 16, 0xA5));
    // Given enough, the guard bytes past destSize stay as they were.
    ASSERT_EQ(compressor->compress(out.data(), needed), needed);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + needed, out.end()), std::vector<uint8_t>(16, 0xA5));
}

TEST_F(CPixMapCompressorTest, KeepsItsRenderBufferAlive) {
    CRenderBufferRef buffer = filledBuffer(2, 2, 0, 0, 255);
    CPixMapCompressorRef compressor(new CRenderBufferCompressor(FourCC("yuv2"), buffer, codecNormalQuality));
    // A plain pointer adds no reference. Once the local one is dropped, the single reference left
    // is the compressor's.
    tessik::CSharedObject *held = buffer.get();
    buffer = nullptr;
    EXPECT_EQ(held->CountReferences(), 1);
    std::vector<uint8_t> out(compressor->maxCompressionSize());
    EXPECT_EQ(compressor->compress(out.data(), unsigned(out.size())), 8u);
}

TEST_F(CPixMapCompressorTest, AnUnknownTypeCannotBegin) {
    CRenderBufferRef buffer = filledBuffer(2, 2, 0, 0, 0);
    EXPECT_EQ(thrown([&] { CRenderBufferCompressor(FourCC("zzzz"), buffer, codecNormalQuality); }),
              "0x01000000 error: Error creating compression sequence -8961");
    // A 32-bit source packed as 'yuv2' must be 32-bit ARGB.
    CRenderBufferRef yuv = CRenderBuffer::New(int(FourCC("2vuy")), 2, 2, 0);
    // Construction accepts this source. The mismatch shows when a frame is compressed.
    CPixMapCompressorRef compressor(new CRenderBufferCompressor(FourCC("yuv2"), yuv, codecNormalQuality));
    std::vector<uint8_t> out(compressor->maxCompressionSize());
    EXPECT_EQ(thrown([&] { compressor->compress(out.data(), unsigned(out.size())); }),
              "0x01000000 error: Error compressing image -50");
}

} // namespace
