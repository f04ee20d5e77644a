/*
 * Checks CopyBits on small pixel buffers that the tests own and can inspect directly. Each test
 * wraps its buffers in offscreen worlds, copies between their pixel maps and asks QDError for the
 * outcome, as CopyBits returns none. Scaling, clipping and refusal are then read from the
 * destination's pixels.
 */
#include "platform/movies/QDOffscreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A 32-bit world over its own pixels, ARGB words in memory order.
struct World {
    // The world draws straight into the vector's storage, so the vector must not be resized while
    // the world exists. The destructor's body disposes of the world before the members are freed.
    World(int width, int height, uint32_t fill) : width(width), pixels(size_t(width) * size_t(height), fill) {
        const Rect bounds{0, 0, SInt16(height), SInt16(width)};
        EXPECT_EQ(
            NewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 4 * width),
            noErr);
    }
    ~World() { DisposeGWorld(world); }
    // A copy would dispose of the same world twice.
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    const PixMap *map() const { return *GetGWorldPixMap(world); }
    uint32_t &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int width;
    std::vector<uint32_t> pixels;
    GWorldPtr world = nullptr;
};

TEST(CopyBits, ScalesByNearestPixelIntoTheDestinationRectangle) {
    World source(2, 2, 0);
    source.at(0, 0) = 0x11111111;
    source.at(1, 0) = 0x22222222;
    source.at(0, 1) = 0x33333333;
    source.at(1, 1) = 0x44444444;
    World dest(6, 6, 0xEEEEEEEE);
    const Rect from{0, 0, 2, 2};
    const Rect to{1, 1, 5, 5};
    // Two pixels stretch over four, from 1 up to but not including 5. Column 2 maps to (2 - 1) * 2
    // / 4 = 0 and column 3 to 1, while column 5 lies outside.
    CopyBits(source.map(), dest.map(), &from, &to, 0, nullptr);
    ASSERT_EQ(QDError(), noErr);
    EXPECT_EQ(dest.at(0, 0), 0xEEEEEEEE);
    EXPECT_EQ(dest.at(1, 1), 0x11111111);
    EXPECT_EQ(dest.at(2, 2), 0x11111111);
    EXPECT_EQ(dest.at(3, 2), 0x22222222);
    EXPECT_EQ(dest.at(4, 4), 0x44444444);
    EXPECT_EQ(dest.at(5, 5), 0xEEEEEEEE);
}

TEST(CopyBits, ClipsToTheMaskAndTheBounds) {
    World source(4, 4, 0xFF102030);
    World dest(4, 4, 0);
    RgnHandle mask = NewRgn();
    const Rect keep{0, 0, 2, 2};
    RectRgn(mask, &keep);
    const Rect from{0, 0, 4, 4};
    const Rect to{-2, -2, 6, 6}; // doubled, and larger than the port
    CopyBits(source.map(), dest.map(), &from, &to, 0, mask);
    ASSERT_EQ(QDError(), noErr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dest.at(x, y), x < 2 && y < 2 ? 0xFF102030 : 0u) << x << "," << y;
        }
    }
    DisposeRgn(mask);
}

TEST(CopyBits, RefusesOtherPixelFormats) {
    World dest(2, 2, 0);
    std::vector<uint8_t> yuv(8, 0x80);
    GWorldPtr other = nullptr;
    const Rect bounds{0, 0, 2, 2};
    ASSERT_EQ(NewGWorldFromPtr(&other, 0x32767579, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(yuv.data()), 4),
              noErr);
    CopyBits(*GetGWorldPixMap(other), dest.map(), &bounds, &bounds, 0, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    EXPECT_EQ(dest.at(0, 0), 0u);
    // Both maps are 32-bit here; the null source rectangle is what gets refused.
    CopyBits(dest.map(), dest.map(), nullptr, &bounds, 0, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    DisposeGWorld(other);
}

} // namespace
