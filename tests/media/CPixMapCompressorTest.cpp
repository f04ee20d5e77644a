#include "tessik/media/CPixMapCompressor.h"

#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using tessik::testing::thrown;

namespace {

TEST(CPixMapCompressor, Yuv2To2vuyRewritesWholeGroupsInPlace) {
    struct Case {
        std::vector<unsigned char> yuv2;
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

TEST(CPixMapCompressor, Yuv2To2vuyRefusesNullData) {
    EXPECT_EQ(thrown([] { tessik::yuv2_to_2vuy(nullptr, 4); }), "0x02000000 Error: data is null!");
    EXPECT_EQ(thrown([] { tessik::yuv2_to_2vuy(nullptr, 0); }), "no exception");
}

} // namespace
