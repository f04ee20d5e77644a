// Audio extraction and flattening over one-hour movies, made once beside
// the program by the ffmpeg CLI: 48 kHz stereo 'twos' and 44.1 kHz mono AAC.
// Sequential one-second requests through CMovieAudioExtractor into 48 kHz
// 16-bit stereo against "ffmpeg -i FILE -ar 48000 -ac 2 -f s16be -y
// /dev/null" on the same file (a child process, wall time); flattening the
// 'twos' movie to a file on tmpfs against "ffmpeg -i FILE -map 0 -c copy".
// The extraction reports its real-time factor (movie seconds per second)
// and its fills and seeks.
#include "platform/movies/MoviesTesting.h"
#include "tessik/audio/CMovieAudioExtractor.h"
#include "tessik/components/CDataHandler.h"
#include "tessik/media/CMovieInstance.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A movie already in the cache folder is kept whatever its length, so a change here takes effect
// only once the old files are deleted. At 48 kHz the hour comes to 3600 * 48000 = 172,800,000
// frames.
constexpr int kSeconds = 3600;

// Returns the path of a cached movie, running ffmpeg only when no file of that name exists, or an
// empty string when the command fails. The recipe goes into the shell command unquoted, so it must
// carry its own quotes around anything the shell would interpret.
std::string movie(const std::string &name, const std::string &recipe) {
    // Resolving the running executable puts the folder beside the program whatever the working
    // directory is.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "audio-flatten-movies";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    if (!std::filesystem::exists(path)) {
        // ffmpeg writes under a temporary name and mv runs only after it succeeds, so an
        // interrupted run leaves nothing that the exists() test would accept as a finished movie.
        // The name still ends in .mov because ffmpeg picks the container from the extension.
        const std::string partial = path + ".partial.mov";
        const std::string command =
            "ffmpeg -nostdin -v error -y " + recipe + " '" + partial + "' && mv '" + partial + "' '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            return "";
        }
    }
    return path;
}

// The bar in the expression separates the channels: 440 Hz on the left, 660 Hz on the right. The
// inner single quotes keep the shell from reading it as a pipe.
std::string twosMovie() {
    return movie("twos.mov", "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=48000:d=" +
                                 std::to_string(kSeconds) + "' -c:a pcm_s16be");
}

// Unlike the 'twos' movie, this one matches neither the rate nor the channel count that extract()
// asks for, so decoding, resampling and widening to stereo all fall within the timed work.
std::string aacMovie() {
    return movie("aac.mov",
                 "-f lavfi -i 'sine=f=1000:r=44100:d=" + std::to_string(kSeconds) + "' -c:a aac -b:a 96k -ac 1");
}

CURLRef pathURL(const std::string &path) {
    return CURLRef(new CURL(tessik::CStringRef(new tessik::CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

CURLRef streamURL(const std::string &text) {
    return CURLRef(new CURL(tessik::CStringRef(new tessik::CString(text.c_str(), kCFStringEncodingUTF8))));
}

// Each iteration times a whole shell command, process start included. A non-zero exit status marks
// the benchmark as failed and ends it.
void runCommand(benchmark::State &state, const std::string &command) {
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

void extract(benchmark::State &state, const std::string &path) {
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const tessik::CAudioSampleInfo format(48000, 2, 16, 48000, false);
    // The counters are read before the loop and subtracted afterwards, so earlier extractions do
    // not show in this result.
    const int fills = platform::movies::testing::audioExtractionFills();
    const int seeks = platform::movies::testing::audioExtractionSeeks();
    double movieSeconds = 0.0;
    for (auto _ : state) {
        // The extractor is made inside the loop, so opening the movie is timed and each iteration
        // starts again without state from the last.
        tessik::CMovieAudioExtractor extractor(pathURL(path), format);
        // One second of output: 48000 frames of two 16-bit channels, 4 bytes a frame, 192,000
        // bytes.
        tessik::CBufferRef buffer(new tessik::CBuffer(48000 * 4, false));
        const long long total = extractor.totalFramesInMovie();
        // A total of 172,800,000 frames makes 3600 requests. If the total is not a multiple of
        // 48000, the last request still asks for a full second and reaches past the end.
        for (long long position = 0; position < total; position += 48000) {
            int frames = 48000;
            extractor.getSamples(buffer, position, frames);
            benchmark::DoNotOptimize(buffer->getBufferPtr());
        }
        movieSeconds += double(total) / 48000.0;
    }
    const double iterations = double(state.iterations());
    // kIsRate divides the sum by the elapsed time, so 3600 movie seconds extracted in 2 seconds
    // would show as 1800.
    state.counters["realtime"] = benchmark::Counter(movieSeconds, benchmark::Counter::kIsRate);
    state.counters["fills"] = (platform::movies::testing::audioExtractionFills() - fills) / iterations;
    state.counters["seeks"] = (platform::movies::testing::audioExtractionSeeks() - seeks) / iterations;
}

void BM_ExtractTwos(benchmark::State &state) { extract(state, twosMovie()); }
void BM_ExtractTwosFFmpeg(benchmark::State &state) {
    // The movie is made while the argument is built, before the timed loop starts.
    runCommand(state, "ffmpeg -nostdin -v error -i '" + twosMovie() + "' -ar 48000 -ac 2 -f s16be -y /dev/null");
}
void BM_ExtractAAC(benchmark::State &state) { extract(state, aacMovie()); }
void BM_ExtractAACFFmpeg(benchmark::State &state) {
    runCommand(state, "ffmpeg -nostdin -v error -i '" + aacMovie() + "' -ar 48000 -ac 2 -f s16be -y /dev/null");
}

const std::string kFlatPath = "/dev/shm/tessik-bench-flat.mov";

void BM_FlattenTwos(benchmark::State &state) {
    tessik::CDataHandler::RegisterIOStreamDataHandler();
    // The source is opened once outside the loop, so only the flattening is timed.
    tessik::CMovieInstanceRef source(new tessik::CMovieInstance(pathURL(twosMovie()), false, 0));
    for (auto _ : state) {
        source->flattenMovieTo(streamURL("file://" + kFlatPath), 0);
    }
    // Files on tmpfs occupy memory, so the flattened movie is removed once the timing is over.
    std::filesystem::remove(kFlatPath);
}
void BM_FlattenTwosFFmpeg(benchmark::State &state) {
    runCommand(state, "ffmpeg -nostdin -v error -i '" + twosMovie() + "' -map 0 -c copy -y '" + kFlatPath + "'");
    std::filesystem::remove(kFlatPath);
}

} // namespace

// One iteration already covers a whole movie. Real time is used here and below because the CPU
// time of this process would leave out the work of the ffmpeg child processes.
BENCHMARK(BM_ExtractTwos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExtractTwosFFmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExtractAAC)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExtractAACFFmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FlattenTwos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FlattenTwosFFmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
