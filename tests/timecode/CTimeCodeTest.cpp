#include "tessik/timecode/CTimeCode.h"

#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CTimeCode;

namespace {

std::string label(const CTimeCode &timecode) { return timecode.toString()->getUTF8Ptr(); }

std::string fields(const CTimeCode &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d %s", t.m_hours, t.m_minutes, t.m_seconds, t.m_frames,
                  t.m_dropFrame ? "DF" : "NDF");
    return text;
}

CTimeCode at(double rate, bool dropFrame, int frame) {
    CTimeCode timecode(rate, dropFrame);
    timecode.setFromFrameNum(frame);
    return timecode;
}

const std::string kUnknownRate = "0x01000000 Can't do frame number calculations with unknown rate timecodes";

} // namespace

TEST(CTimeCode, FrameCountsAndLabels) {
    struct Case {
        double rate;
        bool dropFrame;
        int frame;
        const char *label;
        int frameBack; // what frameNumber gives for the label
    };
    const Case cases[] = {
        {29.97, true, 1799, "00:00:59;29", 1799},      {29.97, true, 1800, "00:01:00;02", 1800},
        {29.97, true, 17981, "00:09:59;29", 17981},    {29.97, true, 17982, "00:10:00;00", 17982},
        {29.97, true, 107892, "01:00:00;00", 107892},  {29.97, true, 2589407, "23:59:59;29", 2589407},
        {29.97, true, 2589408, "00:00:00;00", 0},      {25, false, 2160000, "00:00:00:00", 0},
        {25, false, 255, "00:00:10:05", 255},          {100, false, 12345, "00:02:03.45", 12345},
        {12.5, false, 77, "00:00:06.16", 77},          {23.976, false, 86400, "01:00:00:00", 86400},
        {59.94, false, 216000, "01:00:00:00", 216000},
    };
    for (const Case &c : cases) {
        const CTimeCode timecode = at(c.rate, c.dropFrame, c.frame);
        EXPECT_EQ(label(timecode), c.label) << c.rate << " " << c.frame;
        EXPECT_EQ(timecode.frameNumber(), c.frameBack) << c.label;
        EXPECT_EQ(timecode.m_reserved, 0);
    }
    // A plain-frame rate keeps the whole count in the frames.
    EXPECT_EQ(fields(at(12.5, false, 77)), "0 0 0 77 NDF");
}

TEST(CTimeCode, SkippedDropFrameLabelsCountAsTheNextFrame) {
    CTimeCode timecode(29.97, true);
    for (int frames : {0, 1, 2}) {
        timecode.m_minutes = 1;
        timecode.m_frames = frames;
        EXPECT_EQ(timecode.frameNumber(), 1800) << frames;
    }
    // Drop frame at another rate counts with the exact rate.
    CTimeCode film(23.976, false);
    film.m_dropFrame = true;
    film.m_hours = 1;
    EXPECT_EQ(film.frameNumber(), 86313);
}

TEST(CTimeCode, DropFrameIsKeptOnlyAtNTSC) {
    EXPECT_FALSE(CTimeCode(25, true).m_dropFrame);
    EXPECT_TRUE(CTimeCode(29.97, true).m_dropFrame);
    EXPECT_TRUE(CTimeCode(29.97002, true).m_dropFrame); // the same rate to four decimals
    EXPECT_FALSE(CTimeCode(29.971, true).m_dropFrame);
}

TEST(CTimeCode, TimesBecomeFrames) {
    CTimeCode pal(25, false);
    pal.setFromTime(10.2, true); // 254.99999999999997 frames: the millionth nudges it to 255
    EXPECT_EQ(pal.frameNumber(), 255);
    pal.setFromTime(0.999999, true); // 24.999975 frames: no more than a millionth is added
    EXPECT_EQ(pal.frameNumber(), 24);
    pal.setFromTime(0.02, false);
    EXPECT_EQ(pal.frameNumber(), 1); // 0.5 frames round away from zero
    pal.setFromTime(0.5 / 25 - 1e-9, false);
    EXPECT_EQ(pal.frameNumber(), 0);
}

TEST(CTimeCode, DecimalTextIsForRatesWithoutWholeFrames) {
    struct Case {
        double rate;
        bool decimal;
    };
    for (const Case &c :
         {Case{100, true}, Case{250, true}, Case{29.97, false}, Case{23.976, false}, Case{59.94, false},
          Case{25, false}, Case{12.5, true}, Case{119.88, true}, Case{-1, false}, Case{0, false}, Case{NAN, false}}) {
        EXPECT_EQ(CTimeCode(c.rate, false).treatStringAsDecimal(), c.decimal) << c.rate;
    }
}

TEST(CTimeCode, UnknownRatesHaveNoFrameArithmetic) {
    for (double rate : {-1.0, 0.0, -25.0, double(INFINITY), double(NAN)}) {
        CTimeCode timecode(rate, false);
        timecode.m_seconds = 7;
        EXPECT_EQ(thrown([&] { timecode.setFromFrameNum(10); }), kUnknownRate) << rate;
        EXPECT_EQ(thrown([&] { timecode.setFromTime(1.0, true); }), kUnknownRate);
        EXPECT_FALSE(timecode.setFromString(CSTR("00:00:01:00"), CTimeCode::kSeparatorSetsDropFrame));
        EXPECT_EQ(timecode.m_seconds, 7);
    }
    // The known unknown rate still counts and prints its fields.
    CTimeCode unknown(CTimeCode::k_rate_UNKNOWN, false);
    unknown.m_seconds = 2;
    EXPECT_EQ(unknown.frameNumber(), -2);
    EXPECT_EQ(label(unknown), "00:00:02:00");
    EXPECT_EQ(thrown([&] { unknown.setFromArchiveString(CSTR("-1 30 NDF")); }), kUnknownRate);
}

TEST(CTimeCode, CountsBeyond32BitsAreRefused) {
    CTimeCode pal(25, false);
    pal.m_hours = 30000;
    EXPECT_EQ(thrown([&] { pal.frameNumber(); }), "0x01000000 frame count outside 32 bits: 2700000000");
    EXPECT_EQ(thrown([&] { pal.setFromTime(1e9, true); }), "0x01000000 frame count outside 32 bits: 25000000000");
    CTimeCode ntsc(29.97, true);
    ntsc.m_hours = std::numeric_limits<int>::max();
    EXPECT_NE(thrown([&] { ntsc.frameNumber(); }), "no exception");
    // The largest count still splits, drop frame included: a day is a whole
    // number of frames, so it is labelled as its remainder.
    ntsc.setFromFrameNum(std::numeric_limits<int>::max());
    EXPECT_EQ(label(ntsc), label(at(29.97, true, std::numeric_limits<int>::max() % 2589408)));
}

TEST(CTimeCode, LongTextIsCut) {
    CTimeCode timecode(25, false);
    timecode.m_hours = -2000000000;
    timecode.m_minutes = 123456;
    char buffer[CTimeCode::k_maxSMPTEStringLength + 8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    timecode.toStringBuffer(buffer);
    EXPECT_EQ(std::string(buffer), "-2000000000:123");
    EXPECT_EQ(buffer[CTimeCode::k_maxSMPTEStringLength], 'x');
}

TEST(CTimeCode, ArchiveText) {
    EXPECT_EQ(at(29.97, true, 1800).toArchiveString()->getUTF8Ptr(), std::string("29.970 1800 DF"));
    EXPECT_EQ(at(25, false, 0).toArchiveString()->getUTF8Ptr(), std::string("25.000 0 NDF"));
    EXPECT_EQ(at(100, false, 12345).toArchiveString()->getUTF8Ptr(), std::string("100.000 12345 NDF"));

    CTimeCode read(25, false);
    read.setFromArchiveString(CSTR("29.970 1800 DF"));
    EXPECT_DOUBLE_EQ(read.m_rate, 29.97);
    EXPECT_EQ(fields(read), "0 1 0 2 DF");
    read.setFromArchiveString(CSTR("29.97 1800 DFX"));
    EXPECT_TRUE(read.m_dropFrame);
    read.setFromArchiveString(CSTR("  +25 +50 NDF"));
    EXPECT_EQ(fields(read), "0 0 2 0 NDF");

    for (const char *bad : {"29.97 1800", "29.97 1800 XDF", "", "x 1 DF", "25 99999999999 NDF", "25 1.5 NDF"}) {
        CTimeCode timecode(25, false);
        EXPECT_EQ(thrown([&] { timecode.setFromArchiveString(CSTR(bad)); }),
                  std::string("0x01000000 badly formed string: ") + bad);
    }
}

TEST(CTimeCode, SMPTETextIsReadFromTheEnd) {
    struct Case {
        const char *text;
        const char *fields; // after reading into 00:00:00:00 at 25 fps with drop frame set
    };
    const Case cases[] = {
        {"00:00:00:45", "0 0 1 20 NDF"},
        {"99:00:00:00", "23 0 0 0 NDF"},
        {"123:45", "0 1 24 20 NDF"}, // frames carry into the seconds
        {"x01:02:03:04", "1 2 3 4 NDF"},
        {"01:00:00;00", "1 0 0 0 DF"},
        {"01:00:00.00", "1 0 0 0 NDF"},
        {"1:0:0;0", "1 0 0 0 DF"}, // the one-digit frames take the ';' along
        {"", "5 6 7 8 DF"},
    };
    for (const Case &c : cases) {
        CTimeCode timecode(29.97, true);
        timecode.m_rate = 25;
        timecode.m_hours = 5, timecode.m_minutes = 6, timecode.m_seconds = 7, timecode.m_frames = 8;
        if (*c.text != '\0') {
            timecode.m_hours = timecode.m_minutes = timecode.m_seconds = timecode.m_frames = 0;
        }
        EXPECT_TRUE(timecode.setFromString(CSTR(c.text), CTimeCode::kSeparatorSetsDropFrame)) << c.text;
        EXPECT_EQ(fields(timecode), c.fields) << c.text;
    }
    // Fields the text does not reach keep their values.
    CTimeCode partial(25, false);
    partial.m_hours = 3, partial.m_minutes = 4;
    EXPECT_TRUE(partial.setFromString(CSTR("10:20"), CTimeCode::kSeparatorSetsDropFrame));
    EXPECT_EQ(fields(partial), "3 4 10 20 NDF");
}

TEST(CTimeCode, RefusedTextChangesNothing) {
    for (const char *bad : {"00:00:00:", "00::00", "00:0a", "00:00:01 ", ":", "01:02:03:0\xc3\xa4"}) {
        CTimeCode timecode(CSTR("01:02:03:04"), 25);
        EXPECT_FALSE(timecode.setFromString(CSTR(bad), CTimeCode::kSeparatorSetsDropFrame)) << bad;
        EXPECT_EQ(fields(timecode), "1 2 3 4 NDF") << bad;
    }
    // The text constructor leaves refused text at zero.
    EXPECT_EQ(fields(CTimeCode(CSTR("00::00"), 25)), "0 0 0 0 NDF");
}

TEST(CTimeCode, DecimalTextReading) {
    struct Case {
        const char *text;
        int seconds;
        int hundredths;
    };
    for (const Case &c :
         {Case{"12", 12, 0}, Case{"1.5", 1, 50}, Case{"3.25", 3, 25}, Case{"7", 7, 0}, Case{"00:01:02.03", 2, 3}}) {
        CTimeCode timecode(100, false);
        EXPECT_TRUE(timecode.setFromString(CSTR(c.text), CTimeCode::kDecimalWhenRateIsDecimal)) << c.text;
        EXPECT_EQ(timecode.m_seconds, c.seconds) << c.text;
        EXPECT_EQ(timecode.m_frames, c.hundredths) << c.text;
    }
    // Read the other way, "1.5" is frames 5 and second 1.
    CTimeCode smpte(100, false);
    EXPECT_TRUE(smpte.setFromString(CSTR("1.5"), CTimeCode::kSeparatorSetsDropFrame));
    EXPECT_EQ(fields(smpte), "0 0 1 5 NDF");
    // A rate under half a frame per second has no frames to carry.
    CTimeCode slow(0.25, false);
    EXPECT_TRUE(slow.setFromString(CSTR("00:00:00:45"), CTimeCode::kSeparatorSetsDropFrame));
    EXPECT_EQ(fields(slow), "0 0 0 45 NDF");
}
