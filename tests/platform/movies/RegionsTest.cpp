/*
 * Checks that regions compare by the pixels they cover rather than by how they were put together.
 * Region joins its rectangles in the order given and owns the resulting handle, and the tests
 * compare handles with EqualRgn.
 */
#include "platform/movies/Regions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Region {
    Region() : handle(NewRgn()) {}
    // Delegating first gives the unions a new region to grow from.
    explicit Region(std::vector<Rect> rects) : Region() {
        for (const Rect &r : rects) {
            RgnHandle piece = NewRgn();
            RectRgn(piece, &r);
            UnionRgn(handle, piece, handle);
            DisposeRgn(piece);
        }
    }
    ~Region() { DisposeRgn(handle); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    RgnHandle handle;
};

TEST(Regions, OnePixelSetHasOneForm) {
    // An L shape made three ways: two overlapping rectangles in either
    // order, and the three pieces it splits into.
    const Region a({{0, 0, 10, 4}, {6, 0, 10, 10}});
    const Region b({{6, 2, 10, 10}, {0, 0, 10, 4}});
    const Region c({{0, 0, 6, 4}, {6, 0, 10, 4}, {6, 4, 10, 10}});
    EXPECT_TRUE(EqualRgn(a.handle, b.handle));
    EXPECT_TRUE(EqualRgn(a.handle, c.handle));
    // Rows 0 to 6 span columns 0 to 4 and rows 6 to 10 span columns 0 to 10, so two rectangles
    // cover the shape, even when it was built from three.
    ASSERT_EQ((*a.handle)->rects.size(), 2u);
    EXPECT_EQ((*a.handle)->rgnBBox.right, 10);
    EXPECT_EQ((*a.handle)->rgnBBox.bottom, 10);
    const Region other({{0, 0, 10, 4}, {6, 0, 10, 9}});
    EXPECT_FALSE(EqualRgn(a.handle, other.handle));
}

TEST(Regions, EmptyAndNullRegionsAreEqual) {
    const Region empty;
    // Bottom and right lie before top and left, which counts as empty.
    const Region inverted({{5, 5, 1, 1}});
    EXPECT_TRUE(EqualRgn(empty.handle, inverted.handle));
    EXPECT_TRUE(EqualRgn(empty.handle, nullptr));
    const Region square({{0, 0, 2, 2}});
    EXPECT_FALSE(EqualRgn(square.handle, nullptr));
    Region copy;
    CopyRgn(square.handle, copy.handle);
    EXPECT_TRUE(EqualRgn(square.handle, copy.handle));
    RectRgn(copy.handle, nullptr);
    EXPECT_TRUE(EqualRgn(copy.handle, empty.handle));
}

} // namespace
