// SMPTE timecode at 29.97 drop frame over a day of frames: frame to text
// (setFromFrameNum + toStringBuffer) and text to frame (setFromString +
// frameNumber), against libavutil's av_timecode_make_string and
// av_timecode_init_from_string. Items per second are conversions.
#include "tessik/base/CString.h"
#include "tessik/timecode/CTimeCode.h"

#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavutil/timecode.h>
}

namespace {

// Drop frame skips two labels in every minute except each tenth, 54 minutes an hour: 30 * 3600 - 2
// * 54 = 107,892 frames an hour, times 24.
constexpr int kFramesPerDay = 2589408;
// The texts of every 97th frame of the day: a spread of labels that fits in
// the caches as the day's 2.6 million strings would not.
constexpr int kTextStride = 97;
const AVRational kNTSC = {30000, 1001};

// The start frame is 0, so the frame number later given to av_timecode_make_string counts from
// midnight, as it does for setFromFrameNum.
AVTimecode oracle() {
    AVTimecode timecode;
    av_timecode_init(&timecode, kNTSC, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr);
    return timecode;
}

// Built on the first call and kept until the program ends: frames 0, 97, 194 and so on up to
// 2,589,318, which makes 26,695 texts. Both text-to-frame benchmarks call it ahead of their timed
// loop, so they read the same texts and neither times the making of them.
const std::vector<tessik::CStringRef> &labels() {
    static const std::vector<tessik::CStringRef> texts = [] {
        std::vector<tessik::CStringRef> made;
        tessik::CTimeCode timecode(tessik::CTimeCode::k_rate_NTSC, true);
        for (int frame = 0; frame < kFramesPerDay; frame += kTextStride) {
            timecode.setFromFrameNum(frame);
            made.push_back(timecode.toString());
        }
        return made;
    }();
    return texts;
}

void BM_FrameToText(benchmark::State &state) {
    tessik::CTimeCode timecode(tessik::CTimeCode::k_rate_NTSC, true);
    char text[tessik::CTimeCode::k_maxSMPTEStringLength];
    int frame = 0;
    for (auto _ : state) {
        timecode.setFromFrameNum(frame);
        timecode.toStringBuffer(text);
        benchmark::DoNotOptimize(text);
        // Wraps from 2,589,407 back to 0, so a run of any length stays within one day; a compare
        // costs less than a remainder here.
        frame = frame + 1 == kFramesPerDay ? 0 : frame + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameToTextLibavutil(benchmark::State &state) {
    const AVTimecode timecode = oracle();
    char text[AV_TIMECODE_STR_SIZE];
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(av_timecode_make_string(&timecode, text, frame));
        frame = frame + 1 == kFramesPerDay ? 0 : frame + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TextToFrame(benchmark::State &state) {
    const auto &texts = labels();
    tessik::CTimeCode timecode(tessik::CTimeCode::k_rate_NTSC, true);
    size_t next = 0;
    for (auto _ : state) {
        timecode.setFromString(texts[next], tessik::CTimeCode::kSeparatorSetsDropFrame);
        benchmark::DoNotOptimize(timecode.frameNumber());
        next = next + 1 == texts.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TextToFrameLibavutil(benchmark::State &state) {
    const auto &texts = labels();
    std::vector<const char *> chars;
    for (const tessik::CStringRef &text : texts) {
        // Collected ahead of the timed loop, so the libavutil run does not pay for getUTF8Ptr on
        // each conversion.
        chars.push_back(text->getUTF8Ptr());
    }
    AVTimecode timecode;
    size_t next = 0;
    for (auto _ : state) {
        av_timecode_init_from_string(&timecode, kNTSC, chars[next], nullptr);
        // The parsed frame number is left in start, the counterpart of frameNumber() in the other
        // run.
        benchmark::DoNotOptimize(timecode.start);
        next = next + 1 == chars.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FrameToText);
BENCHMARK(BM_FrameToTextLibavutil);
BENCHMARK(BM_TextToFrame);
BENCHMARK(BM_TextToFrameLibavutil);

BENCHMARK_MAIN();
