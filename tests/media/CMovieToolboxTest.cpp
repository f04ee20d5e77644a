#include "tessik/media/CMovieToolbox.h"

#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

using tessik::testing::thrown;

using tessik::CMovieToolbox;
using tessik::CTimeCode;
using tessik::testing::thrown;

namespace {

TEST(CMovieToolbox, TimeRecordsOfEachRate) {
    const struct {
        double rate;
        int frame;
        int64_t value;
        TimeScale scale;
    } cases[] = {
        {CTimeCode::k_rate_NTSC, 1800, 180000, 2997},
        {CTimeCode::k_rate_NTSC, 0, 0, 2997},
        {CTimeCode::k_rate_PAL, 25, 2500, 2500},
        {CTimeCode::k_rate_24p, 2, 250, 2997},
        {CTimeCode::k_rate_60p, 3, 150, 2997},
        {24.0, 1, 100, 2400},
        {30.0, 1, 100, 3000},
        {100.0, 1, 100, 10000},
        {10000.0, 1, 100, 1000000},
        {12000.0, 5, 5, 12000},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rate);
        CTimeCode timecode(test.rate, false);
        timecode.setFromFrameNum(test.frame);
        const TimeRecord time = CMovieToolbox::kestoTime(timecode);
        EXPECT_EQ(time.value, test.value);
        EXPECT_EQ(time.scale, test.scale);
        EXPECT_EQ(time.base, nullptr);
    }
    EXPECT_EQ(thrown([] { CMovieToolbox::kestoTime(CTimeCode()); }), "0x01000000 bad frame rate");
}

TEST(CMovieToolbox, TimecodeDefinitions) {
    const struct {
        double rate;
        bool dropFrame;
        SInt32 flags;
        TimeScale scale;
        TimeValue frameDuration;
        int framesPerSecond;
        int frames;
        int frameNumber;
    } cases[] = {
        {CTimeCode::k_rate_NTSC, true, tcDropFrame, 2997, 100, 30, 1800, 1800},
        {CTimeCode::k_rate_PAL, false, 0, 2500, 100, 25, 25, 25},
        {CTimeCode::k_rate_24p, false, 0, 2997, 125, 24, 24, 24},
        {CTimeCode::k_rate_60p, false, 0, 2997, 50, 60, 60, 60},
        {24.0, false, 0, 2400, 100, 24, 48, 48},
        // Not a whole rate: counted in hundredths of a second.
        {12.5, false, 0, 10000, 100, 100, 25, 200},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rate);
        CTimeCode timecode(test.rate, test.dropFrame);
        timecode.setFromFrameNum(test.frames);
        int frameNumber = -1;
        const TimeCodeDef definition = CMovieToolbox::kestoTimeCode(timecode, &frameNumber);
        EXPECT_EQ(definition.flags, test.flags);
        EXPECT_EQ(definition.fTimeScale, test.scale);
        EXPECT_EQ(definition.frameDuration, test.frameDuration);
        EXPECT_EQ(definition.numFrames, test.framesPerSecond);
        EXPECT_EQ(frameNumber, test.frameNumber);
        EXPECT_EQ(CMovieToolbox::kestoTimeCode(timecode, nullptr).fTimeScale, test.scale);
    }
}

} // namespace
