/*
 * Builds small pixel buffers in memory, runs the storage, description, copy and scaling calls on
 * them, and compares the resulting bytes or the thrown text. A numbered picture gives its pixels
 * distinct red and green pairs, so a shifted or unscaled copy shows in a byte comparison. Scaling
 * is checked against libswscale run directly on the same rectangle. The toolkit tests draw into a
 * world obtained from a second buffer and then read that buffer's own bytes. Rows are reached
 * through the row length in the description, since a row can be longer than its pixels.
 */
#include "tessik/media/CRenderBuffer.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesTesting.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <utility>
#include <vector>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CRenderBuffer;
using tessik::CRenderBufferInfo;
using tessik::CRenderBufferRef;
using tessik::testing::thrown;

namespace {

// Height comes before width here, as in CRenderBuffer::New, while the pixel helpers take the
// column before the row.
CRenderBufferInfo argbInfo(int height, int width) { return CRenderBufferInfo(32, height, width, 0, 0, 0.0F, 1.0F, 0); }

// A 32-bit buffer whose pixel (column, row) is opaque with red 20 x column
// and green 20 x row.
CRenderBufferRef numberedBuffer(int height, int width) {
    CRenderBufferRef buffer = CRenderBuffer::New(32, height, width, 0);
    const CRenderBufferInfo &info = buffer->getInfo();
    for (int row = 0; row < height; ++row) {
        auto *pixels = static_cast<uint8_t *>(buffer->getBufferPtr()) + row * info.m_rowBytes;
        for (int column = 0; column < width; ++column) {
            // The bytes lie in memory as alpha, red, green, blue. Red and green would wrap from
            // column or row 13 on (20 x 13 = 260), so the pictures have to stay smaller than that
            // for their pixels to remain distinct.
            uint8_t pixel[4] = {255, uint8_t(20 * column), uint8_t(20 * row), 9};
            std::memcpy(pixels + 4 * column, pixel, 4);
        }
    }
    return buffer;
}

// The result points into the buffer's own storage, so it holds only while the buffer lives. Column
// and row are not checked against the description.
const uint8_t *pixelAt(CRenderBuffer &buffer, int column, int row) {
    return static_cast<const uint8_t *>(buffer.getBufferPtr()) + row * buffer.getInfo().m_rowBytes + 4 * column;
}

TEST(CRenderBuffer, CallerStorageMustHoldEveryRow) {
    const CRenderBufferInfo info = argbInfo(4, 6); // rows of 32 bytes
    // Six pixels take 24 bytes, padded to 32, so four rows need 128. The extra byte lets the exact
    // buffer start one byte in and still have its full 128.
    std::vector<char> storage(4 * 32 + 1);
    // Unaligned storage is used where it stands.
    CBufferRef exact(new CBuffer(storage.data() + 1, 4 * 32, false));
    CRenderBufferRef buffer = CRenderBuffer::New(info, exact);
    EXPECT_EQ(buffer->getBufferPtr(), storage.data() + 1);
    // The pixels themselves end at byte 3 x 32 + 24 = 120, so 127 bytes would cover them; the
    // padding of the last row is required all the same.
    CBufferRef short_(new CBuffer(storage.data(), 4 * 32 - 1, false));
    EXPECT_EQ(thrown([&] { CRenderBuffer::New(info, short_); }),
              "0x01000000 render buffer storage of 127 bytes is below 128");
}

TEST(CRenderBuffer, ANewDescriptionMustFitTheStorage) {
    CRenderBufferRef buffer = CRenderBuffer::New(32, 4, 8, 0);
    // A copy, so that the comparison after the refused change is with the description from before
    // it. Setting an equal description returns false, a changed one true.
    const CRenderBufferInfo original = buffer->getInfo();
    EXPECT_FALSE(buffer->setRenderBufferInfo(original));
    CRenderBufferInfo taller = original;
    taller.m_height = 6;
    // Six rows need half as much again as the four allocated. rfind from position 0 is a prefix
    // test, which leaves the byte counts in the message open.
    EXPECT_EQ(thrown([&] { buffer->setRenderBufferInfo(taller); }).rfind("0x01000000 render buffer storage of ", 0),
              0u);
    EXPECT_TRUE(buffer->getInfo() == original);
    // Fewer, longer rows fit; the next world follows them.
    CRenderBufferInfo wider = original;
    wider.m_rowBytes = 2 * original.m_rowBytes;
    // Two rows of twice the length take the same number of bytes as the original four, so the
    // total does not grow.
    wider.m_height = 2;
    EXPECT_TRUE(buffer->setRenderBufferInfo(wider));
    GWorldPtr world = buffer->getGWorldPtr(nullptr, nullptr, 0, false);
    EXPECT_EQ((*GetGWorldPixMap(world))->rowBytes, wider.m_rowBytes);
}

TEST(CRenderBuffer, AWorldThatCannotBeMadeThrowsItsStatus) {
    // No rows: the toolkit refuses the bounds.
    CRenderBufferRef empty = CRenderBuffer::New(32, 0, 4, 0);
    // A height of zero is accepted when the buffer is made and fails once a world is asked for.
    // -50 is the toolkit's paramErr.
    EXPECT_EQ(thrown([&] { empty->getGWorldPtr(nullptr, nullptr, 0, false); }),
              "0x01000000 Status from KestoNewGWorldFromPtr: -50");
}

TEST(CRenderBuffer, CopyFromNeedsAnEqualDescription) {
    CRenderBufferRef source = numberedBuffer(3, 5);
    CRenderBufferRef same = CRenderBuffer::New(argbInfo(3, 5), CBufferRef());
    CRenderBufferInfo otherAspect = argbInfo(3, 5);
    // The aspect does not affect the memory layout, so the bytes could be copied; the unequal
    // description alone makes copyFrom leave the target as it is, without an exception.
    otherAspect.m_pixelAspect = 2.0F;
    CRenderBufferRef other = CRenderBuffer::New(otherAspect, CBufferRef());
    // Both targets are cleared first, so that leftover memory cannot pass for a copy. Red at (4,
    // 2) is 80 in the source, so a 0 there means nothing arrived.
    std::memset(same->getBufferPtr(), 0, 3 * size_t(same->getInfo().m_rowBytes));
    std::memset(other->getBufferPtr(), 0, 3 * size_t(other->getInfo().m_rowBytes));
    same->copyFrom(*source);
    other->copyFrom(*source);
    EXPECT_EQ(0, std::memcmp(same->getBufferPtr(), source->getBufferPtr(), 3 * size_t(source->getInfo().m_rowBytes)));
    EXPECT_EQ(pixelAt(*other, 4, 2)[1], 0);
}

// The reference: libswscale alone on the rectangle's pixels.
std::vector<uint8_t> referenceScaling(CRenderBuffer &source, const Rect &rect, int width, int height, int flags) {
    std::vector<uint8_t> scaled(size_t(width) * size_t(height) * 4);
    SwsContext *scaler = sws_getContext(rect.right - rect.left, rect.bottom - rect.top, AV_PIX_FMT_ARGB, width, height,
                                        AV_PIX_FMT_ARGB, flags, nullptr, nullptr, nullptr);
    // The plane starts at the rectangle's corner but keeps the full row stride, so the scaler
    // takes the rectangle for a whole picture and no pixel outside it blends into the edges.
    // Packed ARGB uses one plane; the other entries stay null.
    const uint8_t *sourcePlanes[4] = {pixelAt(source, rect.left, rect.top)};
    int sourceStrides[4] = {source.getInfo().m_rowBytes};
    uint8_t *targetPlanes[4] = {scaled.data()};
    int targetStrides[4] = {4 * width};
    sws_scale(scaler, sourcePlanes, sourceStrides, 0, rect.bottom - rect.top, targetPlanes, targetStrides);
    sws_freeContext(scaler);
    return scaled;
}

TEST(CRenderBuffer, CopyFromUsingCGScalesTheRectangleOntoTheWholeBuffer) {
    struct Case {
        // A Rect lists top, left, bottom, right: {1, 2, 7, 8} is rows 1 to 6 and columns 2 to 7,
        // six by six pixels stretched to 12 x 9.
        Rect rect;
        int width, height;
        bool interpolate;
    } cases[] = {
        {{2, 1, 6, 5}, 4, 4, false}, {{2, 1, 6, 5}, 8, 12, false}, {{0, 0, 8, 8}, 16, 16, true},
        {{1, 2, 7, 8}, 12, 9, true}, {{0, 0, 8, 8}, 3, 5, false},
    };
    CRenderBufferRef source = numberedBuffer(8, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " from " << c.rect.left << "," << c.rect.top
                                          << " interpolated " << c.interpolate);
        CRenderBufferRef target = CRenderBuffer::New(32, c.height, c.width, 0);
        target->copyFromUsingCG(*source, &c.rect, c.interpolate, true);
        std::vector<uint8_t> expected =
            referenceScaling(*source, c.rect, c.width, c.height, c.interpolate ? SWS_BILINEAR : SWS_POINT);
        // Compared row by row because the target's rows may be padded, while the reference's are
        // packed at 4 x width bytes.
        for (int row = 0; row < c.height; ++row) {
            EXPECT_EQ(0, std::memcmp(pixelAt(*target, 0, row), expected.data() + 4 * c.width * row, 4 * c.width))
                << "row " << row;
        }
    }
}

TEST(CRenderBuffer, CopyFromUsingCGNeedsTheSame32BitFormat) {
    const Rect rect{0, 0, 2, 2};
    CRenderBufferRef source = numberedBuffer(2, 2);
    CRenderBufferRef yuv = CRenderBuffer::New(int(FourCC("2vuy")), 2, 2, 0);
    // The fill shows whether anything was written. A format mismatch ends the call silently,
    // whereas a missing rectangle throws.
    std::memset(yuv->getBufferPtr(), 0x55, 2 * size_t(yuv->getInfo().m_rowBytes));
    yuv->copyFromUsingCG(*source, &rect, false, false);
    EXPECT_EQ(static_cast<uint8_t *>(yuv->getBufferPtr())[0], 0x55);
    CRenderBufferRef target = CRenderBuffer::New(32, 2, 2, 0);
    EXPECT_EQ(thrown([&] { target->copyFromUsingCG(*source, nullptr, false, false); }),
              "0x02000000 Error: srcRect is null!");
}

TEST(CRenderBuffer, CopyBitsOf32BitPixelsScalesAndMasks) {
    CRenderBufferRef source = numberedBuffer(2, 2);
    CRenderBufferRef port = CRenderBuffer::New(32, 4, 4, 0);
    std::memset(port->getBufferPtr(), 0, 4 * size_t(port->getInfo().m_rowBytes));
    GWorldPtr world = port->getGWorldPtr(nullptr, nullptr, 0, false);
    RgnHandle mask = NewRgn();
    const Rect top{0, 0, 2, 4};
    RectRgn(mask, &top);
    const Rect all{0, 0, 4, 4};
    // With no current port set, the check further down shows that copyBits puts the caller's port
    // back.
    SetGWorld(nullptr, nullptr);
    source->copyBits(world, 0, nullptr, &all, mask);
    DisposeRgn(mask);
    // Starts as the world, so the check also fails if GetGWorld writes nothing.
    CGrafPtr current = world;
    GetGWorld(&current, nullptr);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(0, std::memcmp(pixelAt(*port, 0, 0), pixelAt(*source, 0, 0), 4));
    // Doubling maps port pixel (3, 1) to source pixel (3 / 2, 1 / 2) = (1, 0). Row 2 lies below
    // the mask's rows 0 and 1, so its alpha stays 0 instead of becoming 255.
    EXPECT_EQ(0, std::memcmp(pixelAt(*port, 3, 1), pixelAt(*source, 1, 0), 4));
    EXPECT_EQ(pixelAt(*port, 3, 2)[0], 0);
    // The pixels' locks are put back as they were.
    EXPECT_EQ(GetPixelsState(GetGWorldPixMap(world)) & pixelsLocked, 0u);
}

TEST(CRenderBuffer, CopyBitsOfOtherFormatsDecompressesAtNormalAccuracy) {
    ASSERT_EQ(EnterMovies(), noErr);
    CRenderBufferRef yuv = CRenderBuffer::New(int(FourCC("2vuy")), 2, 4, 0);
    for (int row = 0; row < 2; ++row) {
        // '2vuy' alternates chroma and luma; luma 235 with neutral chroma 128 is video-range
        // white, which should come out as 255 in RGB.
        const uint8_t white[8] = {128, 235, 128, 235, 128, 235, 128, 235};
        std::memcpy(static_cast<uint8_t *>(yuv->getBufferPtr()) + row * yuv->getInfo().m_rowBytes, white, 8);
    }
    CRenderBufferRef port = CRenderBuffer::New(32, 4, 8, 0);
    std::memset(port->getBufferPtr(), 0, 4 * size_t(port->getInfo().m_rowBytes));
    // Read beforehand because only the difference matters: two copies with the same geometry must
    // share one decompression sequence.
    const int begins = platform::movies::testing::decompressionSequenceBegins();
    const Rect doubled{0, 0, 4, 8};
    yuv->copyBits(port->getGWorldPtr(nullptr, nullptr, 0, false), 0, nullptr, &doubled, nullptr);
    yuv->copyBits(port->getGWorldPtr(nullptr, nullptr, 0, false), 0, nullptr, &doubled, nullptr);
    EXPECT_EQ(platform::movies::testing::decompressionSequenceBegins(), begins + 1);
    // Opposite corners show that the 4 x 2 picture fills the 8 x 4 port; the tolerance of 1 leaves
    // room for rounding in the colour conversion.
    for (const auto &[column, row] : {std::pair{0, 0}, std::pair{7, 3}}) {
        EXPECT_NEAR(pixelAt(*port, column, row)[1], 255, 1);
        EXPECT_NEAR(pixelAt(*port, column, row)[3], 255, 1);
    }
}

TEST(CRenderBuffer, ImageDescriptionsOfThePixels) {
    const struct {
        int format;
        int height;
        OSType codec;
        SInt16 depth;
        bool vendor;
        bool colour;
    } cases[] = {
        {32, 4, FourCC("raw "), 32, false, false},
        {int(FourCC("2vuy")), 486, FourCC("2vuy"), 24, false, false},
        {int(FourCC("2vuy")), 1080, FourCC("2vuy"), 24, false, true},
        {int(FourCC("r4fl")), 720, FourCC("r4fl"), 32, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        CRenderBufferRef buffer = CRenderBuffer::New(c.format, c.height, 8, 0);
        // The caller owns this handle and disposes of it at the end of the pass.
        ImageDescriptionHandle description = buffer->getImageDescription();
        EXPECT_EQ((*description)->cType, c.codec);
        EXPECT_EQ((*description)->depth, c.depth);
        EXPECT_EQ((*description)->width, 8);
        EXPECT_EQ((*description)->height, c.height);
        EXPECT_EQ((*description)->vendor == SInt32(FourCC("Zovk")), c.vendor);
        // Stays null when there is no 'colr' extension. The two '2vuy' cases differ in this, so
        // the format alone does not decide it.
        Handle colour = nullptr;
        EXPECT_EQ(GetImageDescriptionExtension(description, &colour, FourCC("colr"), 1) == noErr, c.colour);
        if (colour != nullptr) {
            DisposeHandle(colour);
        }
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

} // namespace
