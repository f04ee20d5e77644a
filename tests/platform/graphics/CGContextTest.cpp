/*
 * Draws small images into bitmap contexts in plain memory and compares the resulting pixels with
 * values worked out from the source. Bitmap owns the pixels, while Graphics holds the colour
 * space, image and context that refer to them. The drawing tests therefore declare their Bitmaps
 * before their Graphics, so that the memory is destroyed last. A test makes the image, then the
 * context, then sets transforms or options, and draws last. The final tests cover refused layouts,
 * the lifetime of provider data and rectangles that must leave the target alone.
 */
#include "platform/graphics/CGContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

typedef std::array<uint8_t, 4> Pixel; // alpha, red, green, blue

// Pixels in memory order, rows `stride` pixels apart, with guard pixels past
// each row's width.
struct Bitmap {
    // Here stride is the member, so it has to be declared before pixels: members are initialised
    // in order of declaration. A width of 4 with a guard of 2 and a height of 4 allocates 24
    // pixels.
    Bitmap(size_t width, size_t height, Pixel fill, size_t guard = 0)
        : width(width), height(height), stride(width + guard), pixels(stride * height, fill) {}
    // There is no bounds check on the column, and the tests use that: at(width, row) is the first
    // guard pixel of the row.
    Pixel &at(size_t column, size_t row) { return pixels[row * stride + column]; }
    // Includes the guard pixels, at four bytes each: width 4 and guard 2 give 24.
    size_t bytesPerRow() const { return stride * 4; }
    void *data() { return pixels.data(); }

    size_t width;
    size_t height;
    size_t stride;
    std::vector<Pixel> pixels;
};

// Holds one reference to each object and drops it in the destructor. Call makeImage and
// makeContext at most once per instance, since each overwrites its pointer without releasing the
// old object, and do not copy an instance, since both copies would release the same references.
struct Graphics {
    Graphics() : space(CGColorSpaceCreateDeviceRGB()) {}
    ~Graphics() {
        CGImageRelease(image);
        CGContextRelease(context);
        CGColorSpaceRelease(space);
    }
    void makeImage(Bitmap &source, CGBitmapInfo alpha, bool interpolate) {
        // The size counts the whole buffer, guards included. There is no release callback because
        // the Bitmap keeps ownership of the memory.
        CGDataProviderRef provider =
            CGDataProviderCreateWithData(nullptr, source.data(), source.pixels.size() * 4, nullptr);
        image = CGImageCreate(source.width, source.height, 8, 32, source.bytesPerRow(), space, alpha, provider, nullptr,
                              interpolate, kCGRenderingIntentDefault);
        // The image holds its own reference to the provider, so the local one can go at once.
        CGDataProviderRelease(provider);
        // A fatal assertion returns from this function only, not from the test that called it, and
        // requires the function to return void.
        ASSERT_NE(image, nullptr);
    }
    void makeContext(Bitmap &target) {
        // The context learns the real width but the longer row size, so the guard pixels lie in
        // its memory but outside its drawing area.
        context = CGBitmapContextCreate(target.data(), target.width, target.height, 8, target.bytesPerRow(), space,
                                        kCGImageAlphaPremultipliedFirst);
        ASSERT_NE(context, nullptr);
    }
    // Scales a top-down rectangle of an image of the given size onto the
    // whole target, as a render buffer's scaled copy does.
    void drawRectangle(const Bitmap &source, const Bitmap &target, double left, double top, double right,
                       double bottom) {
        // Scaling comes before translating so that the translation below is measured in source
        // pixels. Taking columns 1 to 3 onto a target 4 wide scales by 4 / 2 = 2, and the shift by
        // -1 then moves the image two target pixels left.
        CGContextScaleCTM(context, float(target.width / (right - left)), float(target.height / (bottom - top)));
        // The context's y axis points up and the image's last row sits at y = 0, so the rows below
        // `bottom` must be pushed under the lower edge. With height 4 and bottom 3 the shift is
        // -1, which hides row 3. The top enters only through the scale.
        CGContextTranslateCTM(context, -left, bottom - double(source.height));
        CGContextDrawImage(context, CGRectMake(0, 0, double(source.width), double(source.height)), image);
    }

    CGColorSpaceRef space;
    CGImageRef image = nullptr;
    CGContextRef context = nullptr;
};

Pixel opaque(uint8_t red, uint8_t green, uint8_t blue) { return Pixel{255, red, green, blue}; }

// A 4 x 4 image whose pixel (column, row) has red 16 x column and green 16 x row.
Bitmap numberedImage() {
    Bitmap image(4, 4, Pixel{});
    for (size_t row = 0; row < 4; ++row) {
        for (size_t column = 0; column < 4; ++column) {
            // Column 3 of row 2 becomes {255, 48, 32, 7}. No two pixels are equal, so one fetched
            // from the wrong place cannot match by chance.
            image.at(column, row) = opaque(uint8_t(16 * column), uint8_t(16 * row), 7);
        }
    }
    return image;
}

TEST(CGContext, ARectangleOfTheSourceFillsTheWholeTargetTopDown) {
    // The rectangle is in source pixels, with right and bottom exclusive. The cases are the whole
    // image unscaled, its middle unscaled, the same middle doubled, a single corner pixel, and a
    // stretch by 2 across and 3 down.
    struct Case {
        size_t targetSize;
        double left, top, right, bottom;
    } cases[] = {{4, 0, 0, 4, 4}, {2, 1, 1, 3, 3}, {4, 1, 1, 3, 3}, {1, 3, 0, 4, 1}, {6, 1, 2, 4, 4}};
    Bitmap source = numberedImage();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.targetSize << " from " << c.left << "," << c.top);
        Bitmap target(c.targetSize, c.targetSize, Pixel{}, 1);
        Graphics graphics;
        graphics.makeImage(source, kCGImageAlphaNoneSkipFirst, false);
        graphics.makeContext(target);
        graphics.drawRectangle(source, target, c.left, c.top, c.right, c.bottom);
        double perColumn = (c.right - c.left) / double(c.targetSize);
        double perRow = (c.bottom - c.top) / double(c.targetSize);
        for (size_t row = 0; row < c.targetSize; ++row) {
            for (size_t column = 0; column < c.targetSize; ++column) {
                // Finds the source pixel under the centre of the target pixel; the cast drops the
                // fraction. For the last case perColumn is 3 / 6 = 0.5, so column 3 reads 1 + 3.5
                // * 0.5 = 2.75, which is source column 2. None of the cases puts a centre on a
                // border between source pixels, so rounding cannot change the choice.
                size_t sourceColumn = size_t(c.left + (double(column) + 0.5) * perColumn);
                size_t sourceRow = size_t(c.top + (double(row) + 0.5) * perRow);
                EXPECT_EQ(target.at(column, row), source.at(sourceColumn, sourceRow)) << "at " << column << "," << row;
            }
            // The guard still has its initial zero fill, which shows that drawing stopped at the
            // row's width.
            EXPECT_EQ(target.at(c.targetSize, row), Pixel{}) << "guard of row " << row;
        }
    }
}

TEST(CGContext, TranslationMovesTheImageAndClipsAtTheEdges) {
    Bitmap source = numberedImage();
    // The fill has blue 3 where the source has blue 7, so untouched pixels can be told from drawn
    // ones.
    Bitmap target(4, 4, opaque(1, 2, 3), 2);
    Graphics graphics;
    graphics.makeImage(source, kCGImageAlphaNoneSkipFirst, false);
    graphics.makeContext(target);
    // One pixel right and one up: the image's first row falls off the top,
    // its first column lands in the target's second, the bottom row stays.
    CGContextTranslateCTM(graphics.context, 1, 1);
    CGContextDrawImage(graphics.context, CGRectMake(0, 0, 4, 4), graphics.image);
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(target.at(0, row), opaque(1, 2, 3));
        for (size_t column = 1; column < 4; ++column) {
            // Target pixel (1, 0) shows source pixel (0, 1). Row 3 has no source row beneath it
            // and keeps the fill.
            Pixel expected = row < 3 ? source.at(column - 1, row + 1) : opaque(1, 2, 3);
            EXPECT_EQ(target.at(column, row), expected) << column << "," << row;
        }
        // The source's last column would land here, in the first guard pixel, if the context did
        // not clip.
        EXPECT_EQ(target.at(4, row), opaque(1, 2, 3));
        EXPECT_EQ(target.at(5, row), opaque(1, 2, 3));
    }
}

TEST(CGContext, InterpolationIsBilinearOnlyWhenImageAndContextAskForIt) {
    // Two black pixels followed by two white ones, stretched fourfold. Without interpolation the
    // edge is sharp between columns 7 and 8. With linear weights, the centre of column 7 lies at
    // 7.5 / 4 = 1.875, which is 0.375 of the way from the centre of source pixel 1 to that of
    // pixel 2, giving a grey near 96.
    Bitmap source(4, 1, opaque(0, 0, 0));
    source.at(2, 0) = source.at(3, 0) = opaque(255, 255, 255);
    struct Case {
        bool interpolate;
        bool antialias;
        bool blended;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case &c : cases) {
        Bitmap target(16, 1, Pixel{});
        Graphics graphics;
        graphics.makeImage(source, kCGImageAlphaNoneSkipFirst, c.interpolate);
        graphics.makeContext(target);
        CGContextSetShouldAntialias(graphics.context, c.antialias);
        CGContextDrawImage(graphics.context, CGRectMake(0, 0, 16, 1), graphics.image);
        bool blended = false;
        for (size_t column = 0; column < 16; ++column) {
            uint8_t red = target.at(column, 0)[1];
            blended = blended || (red != 0 && red != 255);
            // Compares with the column to the left, and column 0 with itself. Red may only rise
            // from black to white, blended or not.
            EXPECT_LE(target.at(column > 0 ? column - 1 : 0, 0)[1], red) << "not monotonic at " << column;
        }
        EXPECT_EQ(blended, c.blended) << c.interpolate << c.antialias;
        EXPECT_EQ(target.at(0, 0)[1], 0);
        // Column 15 has its centre at 3.875, past the centre of the last source pixel at 3.5. It
        // must still be fully white, so nothing from outside the image may be mixed in.
        EXPECT_EQ(target.at(15, 0)[1], 255);
    }
}

TEST(CGContext, BlendsPremultipliedSourceOver) {
    // The first two cases are the same half-covering red, once with straight and once with
    // premultiplied colour. Red is 255 * 128 / 255 = 128, and the blue beneath keeps 255 * (255 -
    // 128) / 255 = 127. Alpha 0 leaves the target unchanged, whereas the skipped alpha byte of the
    // last case is ignored and the pixel counts as opaque.
    struct Case {
        CGBitmapInfo alpha;
        Pixel source;
        Pixel expected;
    } cases[] = {
        {kCGImageAlphaFirst, Pixel{128, 255, 0, 0}, Pixel{255, 128, 0, 127}},
        {kCGImageAlphaPremultipliedFirst, Pixel{128, 128, 0, 0}, Pixel{255, 128, 0, 127}},
        {kCGImageAlphaFirst, Pixel{0, 255, 255, 255}, Pixel{255, 0, 0, 255}},
        {kCGImageAlphaNoneSkipFirst, Pixel{0, 10, 20, 30}, Pixel{255, 10, 20, 30}},
    };
    for (const Case &c : cases) {
        Bitmap source(1, 1, c.source);
        Bitmap target(1, 1, opaque(0, 0, 255));
        Graphics graphics;
        graphics.makeImage(source, c.alpha, false);
        graphics.makeContext(target);
        CGContextDrawImage(graphics.context, CGRectMake(0, 0, 1, 1), graphics.image);
        for (int channel = 0; channel < 4; ++channel) {
            // One step of difference is allowed for rounding in the blend.
            EXPECT_NEAR(target.at(0, 0)[channel], c.expected[channel], 1)
                << "alpha " << c.alpha << " channel " << channel;
        }
    }
}

TEST(CGContext, RefusesLayoutsItCannotDraw) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    std::vector<uint8_t> pixels(64);
    // Each of these calls spoils one argument of a 2 x 2 layout: the memory, the colour space, the
    // component size, the row size (two pixels need 8 bytes) and the alpha format, which must be
    // premultiplied for a context.
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 2, 2, 8, 8, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(pixels.data(), 2, 2, 8, 8, nullptr, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(pixels.data(), 2, 2, 16, 8, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(pixels.data(), 2, 2, 8, 7, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(pixels.data(), 2, 2, 8, 8, space, kCGImageAlphaFirst), nullptr);

    // The 20 bytes are the limit for the table below. An image needs (height - 1) * bytesPerRow +
    // width * 4 bytes, so the first case fits exactly.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels.data(), 20, nullptr);
    const CGFloat decode[8] = {};
    struct Case {
        size_t width, height, bitsPerPixel, bytesPerRow;
        CGBitmapInfo alpha;
        const CGFloat *decode;
        bool made;
    } cases[] = {
        {2, 2, 32, 12, kCGImageAlphaFirst, nullptr, true},          // 12 + 8 bytes: the last row needs no stride
        {2, 3, 32, 8, kCGImageAlphaFirst, nullptr, false},          // 24 bytes needed
        {2, 2, 32, 7, kCGImageAlphaFirst, nullptr, false},          // rows shorter than their pixels
        {2, 2, 24, 8, kCGImageAlphaFirst, nullptr, false},          // another pixel size
        {2, 2, 32, 8, kCGImageAlphaLast, nullptr, false},           // another byte order
        {2, 2, 32, 8, kCGImageAlphaFirst, decode, false},           // a decode array
        {0, 2, 32, 8, kCGImageAlphaFirst, nullptr, false},          // no pixels
        {6, 1, 32, 24, kCGImageAlphaNoneSkipFirst, nullptr, false}, // one row longer than the provider
    };
    for (const Case &c : cases) {
        CGImageRef image = CGImageCreate(c.width, c.height, 8, c.bitsPerPixel, c.bytesPerRow, space, c.alpha, provider,
                                         c.decode, false, kCGRenderingIntentDefault);
        EXPECT_EQ(image != nullptr, c.made) << c.width << "x" << c.height << " rows " << c.bytesPerRow;
        // For the refused layouts this passes null.
        CGImageRelease(image);
    }
    EXPECT_EQ(CGDataProviderCreateWithData(nullptr, nullptr, 4, nullptr), nullptr);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
}

TEST(CGContext, TheProviderReleasesItsDataWithTheImagesLastReference) {
    // Static, because the callback has to convert to a plain function pointer and so cannot
    // capture a local variable.
    static int releases = 0;
    uint8_t pixel[4] = {};
    CGDataProviderRef provider =
        CGDataProviderCreateWithData(nullptr, pixel, 4, [](void *, const void *, size_t) { ++releases; });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image =
        CGImageCreate(1, 1, 8, 32, 4, space, kCGImageAlphaFirst, provider, nullptr, false, kCGRenderingIntentDefault);
    // From here on the image holds the only reference to the provider, so the callback must wait
    // for the image's release.
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(CGImageGetWidth(image), 1u);
    CGImageRelease(image);
    EXPECT_EQ(releases, 1);
}

TEST(CGContext, NothingIsDrawnForAnEmptyOrFlippedRectangle) {
    Bitmap source(1, 1, opaque(9, 9, 9));
    // A rectangle of no width, one of negative height, and one wholly outside the 2 x 2 target.
    // The source is opaque and differs from the fill, so a single drawn pixel would show.
    for (CGRect rect : {CGRectMake(0, 0, 0, 1), CGRectMake(0, 0, 1, -1), CGRectMake(5, 5, 1, 1)}) {
        Bitmap target(2, 2, opaque(1, 1, 1));
        Graphics graphics;
        graphics.makeImage(source, kCGImageAlphaFirst, false);
        graphics.makeContext(target);
        CGContextDrawImage(graphics.context, rect, graphics.image);
        for (const Pixel &pixel : target.pixels) {
            EXPECT_EQ(pixel, opaque(1, 1, 1));
        }
    }
}

} // namespace
