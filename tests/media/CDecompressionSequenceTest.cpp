/*
 * Drives a decompression sequence with small '2vuy' frames and 32-bit ports, and checks when it
 * begins anew, when it changes its mask and what it leaves behind on failure. The fixture's
 * decompress() draws a whole source buffer into a port at its own size. Counters from the movies
 * library show how often a sequence was begun or a mask changed, and the port's pixels show what
 * was drawn. The counters run on across calls, so the tests compare differences and not totals.
 */
#include "tessik/media/CDecompressionSequence.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesTesting.h"
#include "tessik/media/CRenderBuffer.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using tessik::CDecompressionSequence;
using tessik::CDecompressionSequenceRef;
using tessik::CRenderBuffer;
using tessik::CRenderBufferInfo;
using tessik::CRenderBufferRef;
using tessik::CTolmRect;
using tessik::testing::thrown;

namespace {

namespace hooks = platform::movies::testing;

// A '2vuy' buffer of one colour.
CRenderBufferRef yuvBuffer(int height, int width, uint8_t y, uint8_t cb, uint8_t cr) {
    CRenderBufferRef buffer = CRenderBuffer::New(FourCC("2vuy"), height, width, 0);
    const CRenderBufferInfo &info = buffer->getInfo();
    for (int row = 0; row < height; ++row) {
        auto *pixels = static_cast<uint8_t *>(buffer->getBufferPtr()) + row * info.m_rowBytes;
        for (int pair = 0; pair < width / 2; ++pair) {
            // Two neighbouring pixels share one cb and one cr, so a row of 8 pixels is four groups
            // of 4 bytes. With an odd width the last column would stay unwritten.
            const uint8_t group[4] = {cb, y, cr, y};
            std::memcpy(pixels + 4 * pair, group, 4);
        }
    }
    return buffer;
}

// A 32-bit port cleared to zero.
CRenderBufferRef argbPort(int height, int width) {
    CRenderBufferRef port = CRenderBuffer::New(32, height, width, 0);
    std::memset(port->getBufferPtr(), 0, size_t(port->getInfo().m_rowBytes) * size_t(height));
    return port;
}

// The pointer reaches into the buffer and is good only while the buffer lives. Index 0 of the
// result is alpha, so the tests read index 1, a colour byte that goes from 0 to about 255 when
// white is drawn.
const uint8_t *pixelAt(CRenderBuffer &buffer, int column, int row) {
    return static_cast<const uint8_t *>(buffer.getBufferPtr()) + row * buffer.getInfo().m_rowBytes + 4 * column;
}

// Owns its region handle; copying is deleted because two owners would dispose of the same handle
// twice.
struct Region {
    explicit Region(Rect r) : handle(NewRgn()) { RectRgn(handle, &r); }
    ~Region() { DisposeRgn(handle); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    RgnHandle handle;
};

class CDecompressionSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(EnterMovies(), noErr); }

    void decompress(CRenderBuffer &source, CRenderBuffer &port, RgnHandle mask = nullptr) {
        const CRenderBufferInfo &info = source.getInfo();
        const CTolmRect all{0, 0, int16_t(info.m_height), int16_t(info.m_width)};
        MatrixRecord matrix{};
        const Rect bounds{0, 0, int16_t(info.m_height), int16_t(info.m_width)};
        // Source and destination rectangle are the same, so the matrix neither scales nor moves
        // the picture.
        RectMatrix(&matrix, &bounds, &bounds);
        sequence->decompress(info, source.getBufferPtr(), port.getGWorldPtr(nullptr, nullptr, 0, false), all, &matrix,
                             mask);
    }

    CDecompressionSequenceRef sequence{new CDecompressionSequence()};
};

TEST_F(CDecompressionSequenceTest, BeginsOnceForOneDescriptionAndPort) {
    CRenderBufferRef white = yuvBuffer(4, 8, 235, 128, 128);
    CRenderBufferRef port = argbPort(4, 8);
    CRenderBufferRef otherPort = argbPort(4, 8);
    const int before = hooks::decompressionSequenceBegins();
    decompress(*white, *port);
    decompress(*white, *port);
    EXPECT_EQ(hooks::decompressionSequenceBegins(), before + 1);
    // Luma 235 with neutral chroma of 128 is video white, which becomes 255 in full-range RGB,
    // give or take rounding.
    EXPECT_NEAR(pixelAt(*port, 7, 3)[1], 255, 1);
    decompress(*white, *otherPort);
    EXPECT_EQ(hooks::decompressionSequenceBegins(), before + 2);
    // Any field of the description counts: here the second factor alone.
    CRenderBufferInfo changed = white->getInfo();
    changed.m_extraFactor = 2.0F;
    ASSERT_TRUE(white->setRenderBufferInfo(changed));
    decompress(*white, *otherPort);
    EXPECT_EQ(hooks::decompressionSequenceBegins(), before + 3);
}

TEST_F(CDecompressionSequenceTest, TheMaskChangesOnlyWhenItDiffers) {
    CRenderBufferRef white = yuvBuffer(4, 8, 235, 128, 128);
    CRenderBufferRef port = argbPort(4, 8);
    const Region left(Rect{0, 0, 4, 4});
    // A second region of the same shape under another handle: the mask has to be compared by its
    // content, not by its handle.
    const Region sameLeft(Rect{0, 0, 4, 4});
    decompress(*white, *port, left.handle);
    EXPECT_NEAR(pixelAt(*port, 3, 0)[1], 255, 1);
    // Column 4 is the first one outside the mask, so it keeps the zero that argbPort() put there.
    EXPECT_EQ(pixelAt(*port, 4, 0)[1], 0);
    const int masks = hooks::decompressionMaskChanges();
    decompress(*white, *port, sameLeft.handle);
    EXPECT_EQ(hooks::decompressionMaskChanges(), masks);
    // No mask after one clears it: the whole frame is drawn.
    decompress(*white, *port, nullptr);
    EXPECT_EQ(hooks::decompressionMaskChanges(), masks + 1);
    EXPECT_NEAR(pixelAt(*port, 4, 0)[1], 255, 1);
    decompress(*white, *port, nullptr);
    EXPECT_EQ(hooks::decompressionMaskChanges(), masks + 1);
}

TEST_F(CDecompressionSequenceTest, AFailedBeginThrowsAndBeginsAgainNextTime) {
    CRenderBufferRef unknown = CRenderBuffer::New(FourCC("zzzz"), 4, 4, 0);
    CRenderBufferRef port = argbPort(4, 4);
    CGrafPtr current = nullptr;
    // With no current world beforehand, the check at the end can tell whether a failed begin left
    // the port set.
    SetGWorld(nullptr, nullptr);
    const int before = hooks::decompressionSequenceBegins();
    EXPECT_EQ(thrown([&] { decompress(*unknown, *port); }),
              "0x01000000 error: Failed to create the sequence, status: -8961");
    EXPECT_EQ(thrown([&] { decompress(*unknown, *port); }),
              "0x01000000 error: Failed to create the sequence, status: -8961");
    // Both failing calls reached the begin: a failure is not remembered as a sequence that could
    // be used again.
    EXPECT_EQ(hooks::decompressionSequenceBegins(), before + 2);
    GetGWorld(&current, nullptr);
    EXPECT_EQ(current, nullptr);
}

// Eight '2vuy' pixels take 16 bytes a row, so the sequence begins but the frame itself cannot be
// decoded.
TEST_F(CDecompressionSequenceTest, AFrameThatFailsThrowsAndPutsTheWorldBack) {
    // A description whose rows hold fewer bytes than its pixels need.
    CRenderBufferRef narrow =
        CRenderBuffer::New(CRenderBufferInfo(FourCC("2vuy"), 4, 8, 4, 0, 0.0F, 1.0F, 0), tessik::CBufferRef());
    CRenderBufferRef port = argbPort(4, 8);
    CRenderBufferRef elsewhere = argbPort(1, 1);
    // A world other than the port, so that a port left current after the exception would show.
    GWorldPtr saved = elsewhere->getGWorldPtr(nullptr, nullptr, 0, false);
    SetGWorld(saved, nullptr);
    EXPECT_EQ(thrown([&] { decompress(*narrow, *port); }), "0x01000000 error: Failed to decompress, status: -8969");
    CGrafPtr current = nullptr;
    GetGWorld(&current, nullptr);
    EXPECT_EQ(current, saved);
    SetGWorld(nullptr, nullptr);
}

} // namespace
