// Pixels: 1000 frames of 1920 x 1080 '2vuy' through a render buffer's
// decompressBits into a 32-bit port (one sequence, begun once), against a
// bare sws_scale of the same frames with the same conversion (the floor);
// and the '2vuy' render-buffer compressor on 1920 x 1080 ARGB frames
// against a bare sws_scale to YUYV. Counters: frames per second, sequences
// begun, heap blocks made per frame after the first.
//
// Field order: analyzeStreamForFieldOrder(10, 50, 5, 20) of a movie
// instance opened on each of four interlaced clips (10 s of 720 x 480 at
// 29.97 whose fields come from 59.94 frames one after the other, upper or
// lower field first, as '2vuy' and as 32-bit 'raw ', made once by the
// ffmpeg CLI into the build folder), beside the ffmpeg CLI's idet filter
// on the same clip (its multi-frame verdict). Each is timed from opening
// the clip to the verdict (wall time); counters: the verdict (2 upper
// field first, 3 lower first, 1 progressive, 100 undecided) and frames
// looked at per second.
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesTesting.h"
#include "support/HeapCounter.h"
#include "tessik/media/CMovieInstance.h"
#include "tessik/media/CRenderBuffer.h"
#include "tessik/media/CRenderBufferCompressor.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tessik;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 1000;

// A 1920 x 1080 buffer of the format whose bytes follow a moving ramp.
CRenderBufferRef patternBuffer(int format) {
    CRenderBufferRef buffer = CRenderBuffer::New(format, kHeight, kWidth, 0);
    const CRenderBufferInfo &info = buffer->getInfo();
    auto *bytes = static_cast<uint8_t *>(buffer->getBufferPtr());
    for (int row = 0; row < kHeight; ++row) {
        for (int at = 0; at < info.m_rowBytes; ++at) {
            bytes[size_t(row) * size_t(info.m_rowBytes) + size_t(at)] = uint8_t(16 + (row + at) % 220);
        }
    }
    return buffer;
}

void setFrameCounters(benchmark::State &state, long long allocations) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = double(allocations) / (double(state.iterations()) * kFrames);
}

void BM_DecompressBits2vuyInto32(benchmark::State &state) {
    EnterMovies();
    CRenderBufferRef source = patternBuffer(int(FourCC("2vuy")));
    CRenderBufferRef port = patternBuffer(32);
    GWorldPtr world = port->getGWorldPtr(nullptr, nullptr, 0, false);
    const CTolmRect all{0, 0, kHeight, kWidth};
    source->decompressBits(world, 0, all, all, nullptr, 512); // the sequence begins here
    const int begins = platform::movies::testing::decompressionSequenceBegins();
    bench::startCounting();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            source->decompressBits(world, 0, all, all, nullptr, 512);
        }
        benchmark::DoNotOptimize(port->getBufferPtr());
    }
    bench::stopCounting();
    setFrameCounters(state, bench::allocationsCounted());
    state.counters["begins"] = platform::movies::testing::decompressionSequenceBegins() - begins;
}
BENCHMARK(BM_DecompressBits2vuyInto32)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same conversion: BT.709 video range in, full-range ARGB out,
// bilinear with full chroma interpolation, as the built-in decoder asks.
void BM_BareSwsScale2vuyInto32(benchmark::State &state) {
    CRenderBufferRef source = patternBuffer(int(FourCC("2vuy")));
    CRenderBufferRef port = patternBuffer(32);
    SwsContext *scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_UYVY422, kWidth, kHeight, AV_PIX_FMT_ARGB,
                                        SWS_BILINEAR | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *in[4] = {static_cast<const uint8_t *>(source->getBufferPtr())};
    const int inStrides[4] = {source->getInfo().m_rowBytes};
    uint8_t *out[4] = {static_cast<uint8_t *>(port->getBufferPtr())};
    const int outStrides[4] = {port->getInfo().m_rowBytes};
    bench::startCounting();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            sws_scale(scaler, in, inStrides, 0, kHeight, out, outStrides);
        }
        benchmark::DoNotOptimize(out[0]);
    }
    bench::stopCounting();
    setFrameCounters(state, bench::allocationsCounted());
    sws_freeContext(scaler);
}
BENCHMARK(BM_BareSwsScale2vuyInto32)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kCompressedFrames = 100;

void BM_Compress32To2vuy(benchmark::State &state) {
    EnterMovies();
    CRenderBufferRef source = patternBuffer(32);
    CRenderBufferCompressor compressor(FourCC("2vuy"), source, codecMaxQuality);
    std::vector<uint8_t> out(compressor.maxCompressionSize());
    for (auto _ : state) {
        for (int frame = 0; frame < kCompressedFrames; ++frame) {
            benchmark::DoNotOptimize(compressor.compress(out.data(), unsigned(out.size())));
        }
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * kCompressedFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Compress32To2vuy)->Unit(benchmark::kMillisecond)->Iterations(1);

// libswscale's own full-range BT.601 ARGB to YUYV with bilinear chroma:
// the output the 'yuv2' packer matches, as a yardstick.
void BM_BareSwsScale32ToYUYV(benchmark::State &state) {
    CRenderBufferRef source = patternBuffer(32);
    std::vector<uint8_t> out(2 * size_t(kWidth) * kHeight);
    SwsContext *scaler =
        sws_getContext(kWidth, kHeight, AV_PIX_FMT_ARGB, kWidth, kHeight, AV_PIX_FMT_YUYV422,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *in[4] = {static_cast<const uint8_t *>(source->getBufferPtr())};
    const int inStrides[4] = {source->getInfo().m_rowBytes};
    uint8_t *dest[4] = {out.data()};
    const int outStrides[4] = {2 * kWidth};
    for (auto _ : state) {
        for (int frame = 0; frame < kCompressedFrames; ++frame) {
            sws_scale(scaler, in, inStrides, 0, kHeight, dest, outStrides);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * kCompressedFrames, benchmark::Counter::kIsRate);
    sws_freeContext(scaler);
}
BENCHMARK(BM_BareSwsScale32ToYUYV)->Unit(benchmark::kMillisecond)->Iterations(1);

struct InterlacedClip {
    const char *name;
    const char *filter;
    const char *format;
};

const InterlacedClip kInterlacedClips[] = {
    {"upper-first-2vuy.mov", "interleave_top,setfield=tff", "-pix_fmt uyvy422 -tag:v 2vuy"},
    {"lower-first-2vuy.mov", "interleave_bottom,setfield=bff", "-pix_fmt uyvy422 -tag:v 2vuy"},
    {"upper-first-raw.mov", "interleave_top,setfield=tff", "-pix_fmt argb"},
    {"lower-first-raw.mov", "interleave_bottom,setfield=bff", "-pix_fmt argb"},
};

// The clip's path; made on its first use when it is missing.
std::string interlacedClip(const InterlacedClip &clip) {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-fixtures";
    std::filesystem::create_directories(folder);
    const std::string made = (folder / clip.name).string();
    if (!std::filesystem::exists(made)) {
        const std::string partial = (folder / (std::string("partial-") + clip.name)).string();
        const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i "
                                                "testsrc2=size=720x480:rate=60000/1001:duration=10 -vf tinterlace=") +
                                    clip.filter + " -c:v rawvideo " + clip.format + " '" + partial + "' && mv '" +
                                    partial + "' '" + made + "'";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
    }
    return made;
}

void BM_AnalyzeFieldOrder(benchmark::State &state) {
    const std::string path = interlacedClip(kInterlacedClips[state.range(0)]);
    state.SetLabel(kInterlacedClips[state.range(0)].name);
    const int tasksBefore = platform::movies::testing::moviesTaskCalls();
    int verdict = 0;
    for (auto _ : state) {
        CMovieInstanceRef movie = new CMovieInstance(
            CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false)), true, 5);
        verdict = movie->analyzeStreamForFieldOrder(10, 50, 5, 20);
    }
    state.counters["verdict"] = verdict;
    state.counters["fps"] =
        benchmark::Counter(platform::movies::testing::moviesTaskCalls() - tasksBefore, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzeFieldOrder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// idet's multi-frame counts, as its summary line on the standard error
// stream gives them: upper first, lower first, progressive, undetermined.
struct IdetCounts {
    int upper = 0;
    int lower = 0;
    int progressive = 0;
    int undetermined = 0;

    int verdict() const {
        if (upper > lower && upper > progressive) {
            return 2;
        }
        if (lower > upper && lower > progressive) {
            return 3;
        }
        return progressive > upper && progressive > lower ? 1 : 100;
    }
};

IdetCounts runIdet(const std::string &path) {
    IdetCounts counts;
    FILE *pipe = popen(("ffmpeg -nostdin -hide_banner -i '" + path + "' -vf idet -an -f null - 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        std::abort();
    }
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        if (const char *found = std::strstr(line, "Multi frame detection:"); found != nullptr) {
            std::sscanf(found, "Multi frame detection: TFF: %d BFF: %d Progressive: %d Undetermined: %d", &counts.upper,
                        &counts.lower, &counts.progressive, &counts.undetermined);
        }
    }
    pclose(pipe);
    return counts;
}

void BM_IdetFieldOrder(benchmark::State &state) {
    const std::string path = interlacedClip(kInterlacedClips[state.range(0)]);
    state.SetLabel(kInterlacedClips[state.range(0)].name);
    IdetCounts counts;
    long long frames = 0;
    for (auto _ : state) {
        counts = runIdet(path);
        frames += counts.upper + counts.lower + counts.progressive + counts.undetermined;
    }
    state.counters["verdict"] = counts.verdict();
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdetFieldOrder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
