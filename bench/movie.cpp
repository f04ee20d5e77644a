// Opening a one-hour 29.97 movie (16x16 '2vuy' video, a timecode track and
// 8 kHz 8-bit mono sound) with our atom reader (OpenMovieFile and
// NewMovieFromFile, then DisposeMovie), against libavformat's
// avformat_open_input on the same file, the anchor. The clip is made once by
// the ffmpeg CLI beside the benchmark program. Goal: a ratio of at most 1.0.
#include "platform/movies/Movies.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const std::string &clip() {
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "movie-hour.mov";
        if (!std::filesystem::exists(file)) {
            const std::string partial = file.string() + ".partial.mov";
            const std::string command =
                "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=16x16:rate=30000/1001:duration=3600 "
                "-f lavfi -i sine=r=8000:d=3600 -timecode 01:00:00\\;00 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "
                "-c:a pcm_u8 '" +
                partial + "' && mv '" + partial + "' '" + file.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::abort();
            }
        }
        return file.string();
    }();
    return path;
}

void OurReader(benchmark::State &state) {
    FSSpec spec{};
    FSSpecMakeFromPath(clip().c_str(), &spec);
    for (auto _ : state) {
        SInt16 file = 0;
        Movie movie = nullptr;
        OpenMovieFile(&spec, &file, fsRdPerm);
        if (NewMovieFromFile(&movie, file, nullptr, nullptr, newMovieActive, nullptr) != noErr) {
            state.SkipWithError("NewMovieFromFile failed");
            break;
        }
        benchmark::DoNotOptimize(GetMovieDuration(movie));
        DisposeMovie(movie);
        CloseMovieFile(file);
    }
}
BENCHMARK(OurReader)->Unit(benchmark::kMillisecond);

void Libavformat(benchmark::State &state) {
    clip();
    for (auto _ : state) {
        AVFormatContext *context = nullptr;
        if (avformat_open_input(&context, clip().c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        benchmark::DoNotOptimize(context->duration);
        avformat_close_input(&context);
    }
}
BENCHMARK(Libavformat)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
