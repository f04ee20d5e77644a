// Client decompressors reached through the toolkit's decompression
// sequences, as a render buffer's decompressBits drives them.
#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesTesting.h"
#include "platform/movies/Regions.h"
#include "tessik/components/CSimpleDecompressor.h"
#include "tessik/media/CRenderBuffer.h"
#include "tests/support/GreyDecompressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace tessik;
using tessik::testing::GreyDecompressor;
using tessik::testing::kGreyCodecType;
using tessik::testing::kTestManufacturer;

namespace {

// A 32-bit render buffer of zeros, and its graphics world as the port.
struct Port {
    // Height comes before width, as in CRenderBuffer::New. The fill covers whole rows with any
    // padding, so a pixel nobody drew reads as four zeros.
    Port(int height, int width) : buffer(CRenderBuffer::New(32, height, width, 0)) {
        std::memset(buffer->getBufferPtr(), 0, size_t(buffer->getInfo().m_rowBytes) * size_t(height));
        world = buffer->getGWorldPtr(nullptr, nullptr, 0, false);
    }
    // Takes the column first, the other way round from the constructor. Each pixel is 4 bytes, so
    // at(3, 2) is 12 bytes into the third row.
    const uint8_t *at(int column, int row) const {
        return static_cast<const uint8_t *>(buffer->getBufferPtr()) + row * buffer->getInfo().m_rowBytes + 4 * column;
    }
    CRenderBufferRef buffer;
    GWorldPtr world = nullptr;
};

// The channels are compared in memory order, alpha first, and argb must hold four values.
void expectARGB(const uint8_t *pixel, std::vector<int> argb, int tolerance) {
    for (size_t channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(pixel[channel], argb[channel], tolerance) << "channel " << channel;
    }
}

// Opaque, with one level of tolerance for rounding.
void expectGrey(const uint8_t *pixel, int grey) { expectARGB(pixel, {0xFF, grey, grey, grey}, 1); }

// Draws all of source onto dstRect of port.
void draw(CRenderBuffer &source, const Port &port, const CTolmRect &dstRect, RgnHandle mask = nullptr) {
    const CRenderBufferInfo &info = source.getInfo();
    // CTolmRect runs top, left, bottom, right, so the height comes before the width.
    const CTolmRect whole{0, 0, int16_t(info.m_height), int16_t(info.m_width)};
    source.decompressBits(port.world, 0, whole, dstRect, mask, codecNormalQuality);
}

// Fills each quadrant of an 8 x 8 grey frame with its own level.
void fillQuadrants(CRenderBuffer &frame, const int (&levels)[4]) {
    auto *rows = static_cast<uint8_t *>(frame.getBufferPtr());
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            // Levels go left to right, then down: row 5, column 2 gives 1 * 2 + 0 = 2, the lower
            // left quadrant.
            rows[row * frame.getInfo().m_rowBytes + column] = uint8_t(levels[(row / 4) * 2 + column / 4]);
        }
    }
}

TEST(ClientDecompressorRoute, AGreyFrameIsScaledAndMaskedIntoTheARGBPort) {
    tessik::testing::registerGreyDecompressor();
    std::vector<SInt16> requests;
    // Points at a local vector, so it must be set back to null before the test returns.
    GreyDecompressor::s_requests = &requests;
    // The last argument is the row bytes: 32 for 8 samples, so a decompressor that took rows to be
    // packed would draw the wrong picture.
    CRenderBufferRef frame = CRenderBuffer::New(int(kGreyCodecType), 8, 8, 32);
    Port port(16, 16);
    // The mask leaves out the four rightmost columns.
    RgnHandle mask = NewRgn();
    // Top, left, bottom, right: columns 0 to 11 may be drawn.
    const Rect left{0, 0, 16, 12};
    RectRgn(mask, &left);
    // The count runs on for the whole process, so only its difference means anything.
    const int begins = platform::movies::testing::decompressionSequenceBegins();
    // The levels change with each pass, so a picture left from the first would be 2 off by the
    // third, more than the tolerance of 1.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const int levels[4] = {40 + n, 80 + n, 120 + n, 200 + n};
        fillQuadrants(*frame, levels);
        draw(*frame, port, CTolmRect{0, 0, 16, 16}, mask);
        // Each quadrant doubled, away from the blends at its edges.
        expectGrey(port.at(3, 3), levels[0]);
        // Scaling moves the quadrants' border from 4 to 8. Column 10 is past it, in the right
        // half, and still inside the mask.
        expectGrey(port.at(10, 3), levels[1]);
        expectGrey(port.at(3, 12), levels[2]);
        expectGrey(port.at(10, 12), levels[3]);
        // Even alpha stays 0, so masked pixels are not written at all.
        expectARGB(port.at(13, 3), {0, 0, 0, 0}, 0);
        expectARGB(port.at(15, 15), {0, 0, 0, 0}, 0);
    }
    DisposeRgn(mask);
    // One sequence serves all three draws: the codec is asked for its information and prepared
    // once, then gets one band request per draw.
    EXPECT_EQ(platform::movies::testing::decompressionSequenceBegins(), begins + 1);
    EXPECT_EQ(requests, (std::vector<SInt16>{kImageCodecGetCodecInfoSelect, kImageCodecPreDecompressSelect,
                                             kImageCodecBandDecompressSelect, kImageCodecBandDecompressSelect,
                                             kImageCodecBandDecompressSelect}));
    GreyDecompressor::s_requests = nullptr;
}

TEST(ClientDecompressorRoute, AFrameAtItsOwnSizeLandsInThePortUnchanged) {
    tessik::testing::registerGreyDecompressor();
    CRenderBufferRef frame = CRenderBuffer::New(int(kGreyCodecType), 4, 6, 32);
    auto *samples = static_cast<uint8_t *>(frame->getBufferPtr());
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            // The 32 is the row bytes given to New above. With fewer than 10 columns each pixel
            // has its own level, so a swapped or shifted pixel shows.
            samples[row * 32 + column] = uint8_t(10 * row + column);
        }
    }
    Port port(4, 6);
    draw(*frame, port, CTolmRect{0, 0, 4, 6});
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            const int grey = 10 * row + column;
            // Nothing is scaled, so the match has to be exact.
            expectARGB(port.at(column, row), {0xFF, grey, grey, grey}, 0);
        }
    }
}

// A 4 x 2 '2vuy' frame of white.
CRenderBufferRef white2vuy() {
    CRenderBufferRef frame = CRenderBuffer::New(int(FourCC("2vuy")), 2, 4, 0);
    for (int row = 0; row < 2; ++row) {
        // Bytes go chroma, luma, chroma, luma: 128 is neutral chroma and 235 is white in video
        // range. The rows are placed by the buffer's own row bytes, which may exceed these 8.
        const uint8_t white[8] = {128, 235, 128, 235, 128, 235, 128, 235};
        std::memcpy(static_cast<uint8_t *>(frame->getBufferPtr()) + row * frame->getInfo().m_rowBytes, white, 8);
    }
    return frame;
}

// A 48 x 4 'v210' frame of white (Y' 940, Cb and Cr 512): libavcodec
// decodes this type (and leaves frames of fewer than 4 rows blank).
CRenderBufferRef whiteV210() {
    // v210 packs 6 pixels into 16 bytes, so 48 pixels fill 128 bytes exactly.
    CRenderBufferRef frame = CRenderBuffer::New(int(FourCC("v210")), 4, 48, 128);
    // Each word holds three 10-bit samples from the low bits up. Chroma and luma alternate through
    // the words, and as Cb and Cr are equal here, two patterns are enough.
    const uint32_t chromaFirst = 512u | 940u << 10 | 512u << 20;
    const uint32_t lumaFirst = 940u | 512u << 10 | 940u << 20;
    auto *bytes = static_cast<uint8_t *>(frame->getBufferPtr());
    // A row is 32 words, an even number, so each row starts with chroma again.
    for (int word = 0; word < 4 * 128 / 4; ++word) {
        const uint32_t value = word % 2 == 0 ? chromaFirst : lumaFirst;
        // v210 words are little-endian, so the bytes are laid out one by one, whatever the host's
        // order.
        const uint8_t little[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        std::memcpy(bytes + 4 * word, little, 4);
    }
    return frame;
}

TEST(ClientDecompressorRoute, OtherTypesStillDecodeThroughTheBuiltIns) {
    tessik::testing::registerGreyDecompressor();
    std::vector<SInt16> requests;
    GreyDecompressor::s_requests = &requests;
    for (const CRenderBufferRef &frame : {white2vuy(), whiteV210()}) {
        const CRenderBufferInfo &info = frame->getInfo();
        SCOPED_TRACE(info.m_width);
        Port port(info.m_height, info.m_width);
        draw(*frame, port, CTolmRect{0, 0, int16_t(info.m_height), int16_t(info.m_width)});
        // Converting from video range to RGB may round, so 2 levels are allowed.
        expectARGB(port.at(1, 1), {255, 255, 255, 255}, 2);
    }
    EXPECT_TRUE(requests.empty()) << "the grey decompressor was asked about another type";
    GreyDecompressor::s_requests = nullptr;
}

// A client '2vuy' decompressor that writes one marker colour everywhere.
class MarkerDecompressor : public CSimpleDecompressor {
  public:
    using CSimpleDecompressor::CSimpleDecompressor;

    ComponentResult getCodecInfo(CodecInfo *) override { return noErr; }
    ComponentResult preDecompress(CodecDecompressParams *) override { return noErr; }
    // Never looks at the source, so the marker in the port proves that this decompressor ran. It
    // takes the bounds to start at 0, 0 and pixels to be 4 bytes.
    ComponentResult bandDecompress(CodecDecompressParams *params) override {
        const PixMap &out = params->dstPixMap;
        for (int row = 0; row < out.bounds.bottom; ++row) {
            for (int column = 0; column < out.bounds.right; ++column) {
                std::memcpy(out.baseAddr + row * out.rowBytes + 4 * column, kMarker, 4);
            }
        }
        return noErr;
    }

    static constexpr uint8_t kMarker[4] = {0xFF, 0x10, 0x20, 0x30};
};

class MarkerFactory : public CComponentObject::CComponentObjectFactory {
  public:
    // Has the same subtype as the frames of white2vuy, which the built-in can decode as well, so
    // the two compete for them.
    MarkerFactory()
        : CComponentObjectFactory(
              ComponentDescription{CSimpleDecompressor::componentType, FourCC("2vuy"), kTestManufacturer, 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new MarkerDecompressor(instance); }
};

TEST(ClientDecompressorRoute, AClient2vuyDecompressorComesFirstUntilUnregistered) {
    ASSERT_EQ(EnterMovies(), noErr);
    // Static, so that it outlives its registration.
    static MarkerFactory factory;
    CComponentObject::sRegister(&factory);
    // The factory's full description, manufacturer included, makes the search find the client and
    // not a built-in of the same type.
    const ComponentDescription looking = factory.getDescription();
    const Component client = FindNextComponent(nullptr, &looking);
    ASSERT_NE(client, nullptr);
    {
        // The block ends the frame, and with it the sequence; only then can the client be
        // unregistered below.
        CRenderBufferRef frame = white2vuy();
        Port port(2, 4);
        draw(*frame, port, CTolmRect{0, 0, 2, 4});
        expectARGB(port.at(1, 1), {0xFF, 0x10, 0x20, 0x30}, 0);
        // The frame's sequence holds the client open.
        EXPECT_EQ(UnregisterComponent(client), validInstancesExist);
    }
    ASSERT_EQ(UnregisterComponent(client), noErr);
    // A new frame begins a new sequence, which looks for a decompressor again and now gets the
    // built-in: white instead of the marker.
    CRenderBufferRef frame = white2vuy();
    Port port(2, 4);
    draw(*frame, port, CTolmRect{0, 0, 2, 4});
    expectARGB(port.at(1, 1), {255, 255, 255, 255}, 2);
}

} // namespace
