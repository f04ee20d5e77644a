// Every frame of a day, labelled by CTimeCode and by libavutil's timecode
// functions, which count drop frame independently of ours.
#include "tessik/timecode/CTimeCode.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/timecode.h>
}

using tessik::CTimeCode;

namespace {

struct Rate {
    double rate;
    AVRational oracleRate;
    bool dropFrame;
    int framesPerDay;
};

class CTimeCodeOracle : public ::testing::TestWithParam<Rate> {};

} // namespace

TEST_P(CTimeCodeOracle, EveryFrameOfADayMatchesLibavutil) {
    const Rate &r = GetParam();
    AVTimecode oracle;
    ASSERT_EQ(av_timecode_init(&oracle, r.oracleRate, r.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr), 0);
    CTimeCode timecode(r.rate, r.dropFrame);
    char ours[CTimeCode::k_maxSMPTEStringLength];
    char theirs[AV_TIMECODE_STR_SIZE];
    int mismatches = 0;
    for (int frame = 0; frame < r.framesPerDay && mismatches < 5; ++frame) {
        timecode.setFromFrameNum(frame);
        timecode.toStringBuffer(ours);
        av_timecode_make_string(&oracle, theirs, frame);
        const int back = timecode.frameNumber();
        if (std::strcmp(ours, theirs) != 0 || back != frame) {
            ADD_FAILURE() << "frame " << frame << ": " << ours << " (back " << back << "), libavutil " << theirs;
            ++mismatches;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, CTimeCodeOracle,
                         ::testing::Values(Rate{29.97, {30000, 1001}, true, 2589408},
                                           Rate{24, {24, 1}, false, 24 * 86400}, Rate{25, {25, 1}, false, 25 * 86400},
                                           Rate{30, {30, 1}, false, 30 * 86400}),
                         [](const auto &info) {
                             return info.index == 0 ? std::string("NTSCDropFrame")
                                                    : "Rate" + std::to_string(int(info.param.rate));
                         });
