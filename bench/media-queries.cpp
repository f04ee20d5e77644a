// Questions about a one-hour 29.97 movie with a timecode track and field
// information (16 x 16 Motion-JPEG frames, made once by the ffmpeg CLI into
// the build folder): its duration with the start timecode, its field
// dominance and its reel name, each a whole per-URL query (open, ask,
// close), against libmediainfo opening the same file and reading its frame
// rate, duration, first timecode and scan order.
//
// libmediainfo is reached through the C interface its shared library
// exports: its development package conflicts with the OpenSSL flavour of
// libcurl's that the other benchmarks build against.
#include "tessik/media/CVideoUtilities.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
void *MediaInfoA_New();
size_t MediaInfoA_Open(void *handle, const char *file);
const char *MediaInfoA_Get(void *handle, int streamKind, size_t streamNumber, const char *parameter, int kindOfInfo,
                           int kindOfSearch);
void MediaInfoA_Close(void *handle);
void MediaInfoA_Delete(void *handle);
}

namespace {

// libmediainfo's stream kinds and the kinds of answer and search asked for.
enum MediaInfoStream { kGeneral = 0, kVideo = 1, kOther = 4 };
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

// The clip's path; made on the first call when it is missing.
const std::string &clip() {
    static const std::string path = [] {
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-fixtures";
        std::filesystem::create_directories(folder);
        const std::string made = (folder / "hour-2997.mov").string();
        if (!std::filesystem::exists(made)) {
            const std::string partial = made + ".partial.mov";
            const std::string command =
                "ffmpeg -nostdin -v error -y -f lavfi -i color=size=16x16:rate=30000/1001:duration=3600 "
                "-c:v mjpeg -pix_fmt yuvj420p -q:v 31 -field_order tt -timecode 01:00:00\\;00 "
                "-metadata:s:v:0 reel_name=REEL01 '" +
                partial + "' && mv '" + partial + "' '" + made + "'";
            if (std::system(command.c_str()) != 0) {
                std::abort();
            }
        }
        return made;
    }();
    return path;
}

CURLRef clipURL() {
    return new CURL(tessik::CStringRef(new tessik::CString(clip().c_str(), kCFStringEncodingUTF8)), false);
}

void BM_getMediaDuration(benchmark::State &state) {
    const CURLRef url = clipURL();
    for (auto _ : state) {
        tessik::CTimeCode start;
        benchmark::DoNotOptimize(tessik::CVideoUtilities::getMediaDuration(url, &start));
        benchmark::DoNotOptimize(start);
    }
}

void BM_getMediaNaturalFieldDominance(benchmark::State &state) {
    const CURLRef url = clipURL();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessik::CVideoUtilities::getMediaNaturalFieldDominance(url));
    }
}

void BM_getMediaReelName(benchmark::State &state) {
    const CURLRef url = clipURL();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessik::CVideoUtilities::getMediaReelName(url));
    }
}

void BM_MediaInfoOpenAndAsk(benchmark::State &state) {
    for (auto _ : state) {
        void *info = MediaInfoA_New();
        MediaInfoA_Open(info, clip().c_str());
        benchmark::DoNotOptimize(MediaInfoA_Get(info, kVideo, 0, "FrameRate", kInfoText, kSearchByName));
        benchmark::DoNotOptimize(MediaInfoA_Get(info, kGeneral, 0, "Duration", kInfoText, kSearchByName));
        benchmark::DoNotOptimize(MediaInfoA_Get(info, kOther, 0, "TimeCode_FirstFrame", kInfoText, kSearchByName));
        benchmark::DoNotOptimize(MediaInfoA_Get(info, kVideo, 0, "ScanOrder", kInfoText, kSearchByName));
        MediaInfoA_Close(info);
        MediaInfoA_Delete(info);
    }
}

} // namespace

BENCHMARK(BM_getMediaDuration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getMediaNaturalFieldDominance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getMediaReelName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaInfoOpenAndAsk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
