/*
 * Feeds synthetic '2vuy' frame pairs and single points to the field-order analysis and checks the
 * histograms and votes that come out. Points are counted in a record under the parity of their
 * rows, and the vote then compares the two parities counter by counter. The frame pairs contain
 * one brightness change between two fields, so the expected field order is known in advance.
 * Records must start zeroed, because the analysis calls add to whatever is there; some tests use
 * that to run two analyses into one record.
 */
#include "tessik/media/FieldOrderAnalysis.h"

#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tessik::testing::thrown;

namespace {

// The sizes are narrowed to 16 bits with their sign, so a negative width reaches the analysis as
// such.
SAnalyzeRecord emptyRecord(int width, int height) {
    SAnalyzeRecord record;
    std::memset(&record, 0, sizeof record);
    record.width = int16_t(width);
    record.height = int16_t(height);
    return record;
}

bool sameHistograms(const SAnalyzeRecord &a, const SAnalyzeRecord &b) {
    return std::memcmp(a.histogram, b.histogram, sizeof a.histogram) == 0;
}

// Looks at the counters alone; the record's width and height play no part.
bool nothingCounted(const SAnalyzeRecord &record) { return sameHistograms(record, emptyRecord(0, 0)); }

// A '2vuy' frame of exactly width x height pixels, rows 2 x width bytes
// apart, whose even rows have luma `even` and odd rows `odd` (plus a
// gentle slope across the row); chroma is neutral.
std::vector<char> fieldFrame(int width, int height, int even, int odd) {
    std::vector<char> frame(size_t(2 * width * height));
    for (int row = 0; row < height; ++row) {
        for (int j = 0; j < width; ++j) {
            char *at = frame.data() + 2 * (width * row + j);
            at[0] = char(128);
            // Luma is the second byte of each pair. The slope adds at most width - 1, so 190 + 15
            // = 205 still fits a byte at width 16.
            at[1] = char((row % 2 == 0 ? even : odd) + j);
        }
    }
    return frame;
}

// Two consecutive frames of content that changes once, between the first
// and the second field of the first frame.
struct FramePair {
    std::vector<char> a;
    std::vector<char> b;
};

FramePair changeAfterFirstField(bool upperFirst, int width, int height) {
    const int before = 40;
    const int after = 190;
    FramePair pair;
    // With the upper field first, the even rows of the first frame still show 40 and its odd rows
    // already 190. The second frame is 190 throughout, so just one field differs between the
    // frames.
    pair.a = upperFirst ? fieldFrame(width, height, before, after) : fieldFrame(width, height, after, before);
    pair.b = fieldFrame(width, height, after, after);
    return pair;
}

TEST(FieldOrderAnalysis, NextTimeValueBisectsTheTotal) {
    struct Case {
        long total;
        // The denominator sets the first round, and later rounds double it and visit the odd
        // multiples. With 120 and 6 these are the sixths 20 to 100, then the twelfths 10, 30, 50
        // to 110, then the twenty-fourths 5, 15, 25. A denominator of 0 begins with halves, and 1
        // begins with the total itself.
        unsigned denominator;
        std::vector<long> positions;
    } cases[] = {
        {120, 6, {20, 40, 60, 80, 100, 10, 30, 50, 70, 90, 110, 5, 15, 25}},
        {100, 0, {50, 25, 75, 12, 37, 62, 87, 6}},
        {100, 1, {100, 50, 25, 75}},
        // The products pass 64 bits; the positions stay exact.
        {7L << 59, 7, {1L << 59, 2L << 59, 3L << 59, 4L << 59, 5L << 59, 6L << 59, 1L << 58}},
        {0, 6, {0, 0}},
        {-120, 6, {0, 0}},
    };
    for (const Case &c : cases) {
        // These three carry the position from call to call, so they are set once per case and not
        // inside the loop.
        unsigned numerator = 0;
        unsigned denominator = c.denominator;
        bool firstRound = false;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_EQ(GetNextTimeVal(c.total, numerator, denominator, firstRound), c.positions[i])
                << "total " << c.total << " denominator " << c.denominator << " step " << i;
        }
    }
}

TEST(FieldOrderAnalysis, APointCountsItsStrengthUnderItsParity) {
    struct Case {
        // a and c are the rows above and below, b the row between them and d that same row in the
        // other frame. In the first case the mean of a and c is 102; b is 98 away and d is 1 away,
        // which leaves a strength of 97.
        unsigned char a, b, c, d;
        unsigned short parity;
        bool strong;
        int countersRaised;
    } cases[] = {
        {100, 200, 104, 101, 0, true, 6},  // strength 97
        {100, 145, 104, 102, 1, false, 2}, // strength 43
        {100, 200, 111, 105, 0, false, 0}, // the neighbours differ by 11
        {100, 200, 104, 112, 0, false, 0}, // the other frame differs by 10
        {100, 103, 104, 99, 1, false, 0},  // the middle row is no further off
        {0, 255, 0, 0, 1, true, 9},        // strength 255 passes every threshold
        {0, 51, 0, 0, 0, true, 3},         // strength 51
        {0, 50, 0, 0, 0, false, 2},        // strength 50 is not strong
    };
    for (const Case &c : cases) {
        SAnalyzeRecord record = emptyRecord(1, 5);
        EXPECT_EQ(AnalyzePoint(c.a, c.b, c.c, c.d, c.parity, record), c.strong) << int(c.b);
        for (int k = 0; k < 10; ++k) {
            // A point raises the counters from 1 up to the last threshold it passes, and counter 0
            // stays untouched. Strength 97 raises 1 to 6, strength 51 raises 1 to 3.
            uint32_t expected = k >= 1 && k <= c.countersRaised ? 1 : 0;
            EXPECT_EQ(record.histogram[c.parity][k], expected) << int(c.b) << " counter " << k;
            EXPECT_EQ(record.histogram[1 - c.parity][k], 0u) << int(c.b) << " other parity, counter " << k;
        }
    }
}

TEST(FieldOrderAnalysis, TheVoteNeedsThreeMoreCountersWon) {
    struct Case {
        // A counter is won by any margin, here 6 against 5, and the lead in counters won decides.
        // Four won and one lost is a lead of 3 and gives vote 3; three won and one lost is a lead
        // of 2 and gives 100, no decision. A lead of parity 1 gives 2.
        std::vector<int> parityZeroAhead; // per counter: 1 parity 0 larger, -1 smaller, 0 equal
        int vote;
    } cases[] = {
        {{0, 1, 1, 1}, 3},
        {{0, 1, 1}, 100},
        {{-1, -1, -1}, 2},
        {{1, 1, 1, 1, -1}, 3},
        {{1, 1, 1, -1}, 100},
        {{1, 1, 1, 1, 1, -1, -1}, 3},
        {{}, 100},
    };
    for (const Case &c : cases) {
        SAnalyzeRecord record = emptyRecord(1, 5);
        for (size_t k = 0; k < c.parityZeroAhead.size(); ++k) {
            record.histogram[0][k] = 5 + c.parityZeroAhead[k];
            record.histogram[1][k] = 5;
        }
        EXPECT_EQ(AnalyzeRecord(record), c.vote);
    }
}

TEST(FieldOrderAnalysis, TheEarlierFieldDecidesTheVote) {
    const int width = 16;
    const int height = 24;
    for (bool upperFirst : {true, false}) {
        // With the upper field first, row 10 of the first frame is 40 between rows 9 and 11 at
        // 190, while row 10 of the second frame is 190. The point stands out in one frame and fits
        // in the other, with strength 150, and counts for parity 1.
        FramePair pair = changeAfterFirstField(upperFirst, width, height);
        SAnalyzeRecord sampled = emptyRecord(width, height);
        AnalyzeFieldOrderL(pair.a.data(), pair.b.data(), 10, 50, sampled);
        EXPECT_EQ(AnalyzeRecord(sampled), upperFirst ? 2 : 3) << "sampled, upper first " << upperFirst;
        SAnalyzeRecord all = emptyRecord(width, height);
        AnalyzeFieldOrderB(pair.a.data(), pair.b.data(), all);
        EXPECT_EQ(AnalyzeRecord(all), upperFirst ? 2 : 3) << "all rows, upper first " << upperFirst;
    }
}

TEST(FieldOrderAnalysis, IdenticalFramesCountNothing) {
    // Strong combing, but the same in both frames: the other frame's row is as far from its
    // neighbours as this one's, so it is taken for picture detail and not for motion.
    std::vector<char> combed = fieldFrame(16, 24, 40, 190);
    SAnalyzeRecord record = emptyRecord(16, 24);
    AnalyzeFieldOrderL(combed.data(), combed.data(), 10, 50, record);
    AnalyzeFieldOrderB(combed.data(), combed.data(), record);
    EXPECT_TRUE(nothingCounted(record));
    EXPECT_EQ(AnalyzeRecord(record), 100);
}

TEST(FieldOrderAnalysis, SampledRowsStopOnceEnoughPointsWereStrong) {
    // The triples start at rows 9, 18, 27, 4, 13, ...: 16 strong points in
    // every odd one make more than 10 by the time more than minRows were
    // tested.
    const int minRows = 3;
    FramePair pair = changeAfterFirstField(true, 16, 40);
    SAnalyzeRecord unbounded = emptyRecord(16, 40);
    // The last two numbers are the least and the most triples to test. After rows 9, 18, 27 and 4
    // there are 32 strong points and more than 3 triples, so the scan ends before either maximum
    // matters.
    AnalyzeFieldOrderL(pair.a.data(), pair.b.data(), minRows, 50, unbounded);
    SAnalyzeRecord earliest = emptyRecord(16, 40);
    AnalyzeFieldOrderL(pair.a.data(), pair.b.data(), minRows, minRows + 2, earliest);
    // Without this, two empty histograms would also compare equal.
    EXPECT_FALSE(nothingCounted(earliest));
    EXPECT_TRUE(sameHistograms(unbounded, earliest));
    // Two strong points per odd triple take longer.
    FramePair narrow = changeAfterFirstField(true, 2, 40);
    SAnalyzeRecord slow = emptyRecord(2, 40);
    AnalyzeFieldOrderL(narrow.a.data(), narrow.b.data(), minRows, 50, slow);
    SAnalyzeRecord slowEarliest = emptyRecord(2, 40);
    AnalyzeFieldOrderL(narrow.a.data(), narrow.b.data(), minRows, minRows + 2, slowEarliest);
    // Rows 9, 27 and 13 give 2 strong points each, 6 after five triples and still not above 10.
    // The low maximum stops there, while the high one lets the scan go on and count more.
    EXPECT_GT(slow.histogram[1][1], slowEarliest.histogram[1][1]);
}

TEST(FieldOrderAnalysis, TinyFramesAreNotRead) {
    // Frames exactly as large as their pixels, so that a read past them
    // shows under AddressSanitizer.
    struct Case {
        int width;
        int height;
        // Five rows are enough for something to be counted and four are not; a width of zero or
        // less counts nothing.
        bool counted;
    } cases[] = {{8, 4, false}, {8, 1, false}, {0, 24, false}, {-3, 24, false}, {8, 5, true}};
    for (const Case &c : cases) {
        // The frame needs a real size even when the record claims a width of 0 or -3; a negative
        // product would turn into a huge allocation.
        FramePair pair = changeAfterFirstField(false, std::max(c.width, 1), c.height);
        SAnalyzeRecord sampled = emptyRecord(c.width, c.height);
        AnalyzeFieldOrderL(pair.a.data(), pair.b.data(), 10, 50, sampled);
        SAnalyzeRecord all = emptyRecord(c.width, c.height);
        AnalyzeFieldOrderB(pair.a.data(), pair.b.data(), all);
        EXPECT_EQ(!nothingCounted(sampled), c.counted) << c.width << "x" << c.height;
        EXPECT_EQ(!nothingCounted(all), c.counted) << c.width << "x" << c.height;
    }
}

TEST(FieldOrderAnalysis, RefusesABadParityAndMissingRows) {
    SAnalyzeRecord record = emptyRecord(1, 5);
    // One pixel per row, and below it a frame of 2 x 1 x 5 = 10 bytes, which matches the record's
    // size.
    unsigned char row[2] = {};
    char frame[10] = {};
    EXPECT_EQ(thrown([&] { AnalyzePoint(0, 0, 0, 0, 2, record); }), "0x01000000 parity 2 is neither 0 nor 1");
    EXPECT_EQ(thrown([&] { AnalyzeLine(row, row, row, row, row, row, 7, record); }),
              "0x01000000 parity 7 is neither 0 nor 1");
    EXPECT_EQ(thrown([&] { AnalyzeLine(row, row, row, row, nullptr, row, 0, record); }),
              "0x02000000 Error: b1 is null!");
    EXPECT_EQ(thrown([&] { AnalyzeFieldOrderL(frame, nullptr, 1, 1, record); }), "0x02000000 Error: frameB is null!");
    EXPECT_EQ(thrown([&] { AnalyzeFieldOrderB(nullptr, frame, record); }), "0x02000000 Error: frameA is null!");
    // The arguments are checked before any counting, so none of the five refused calls leaves a
    // trace in the shared record.
    EXPECT_TRUE(nothingCounted(record));
}

} // namespace
