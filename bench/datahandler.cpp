// Reading a movie's bytes through the toolkit's data-handler route against
// FFmpeg's own file protocol and the system call beneath both.
//
// A 256 MiB file on tmpfs is read whole in each iteration: through the
// route (a 'cios' reference, the stream data handler behind the component
// dispatch, one scheduled-read request per 32 KiB block); through FFmpeg's
// file protocol (avio_open, avio_read of 32 KiB, the anchor); and by a pread
// loop of 32 KiB (the floor). Goal: the route at 0.8 of FFmpeg's rate or
// better.
#include "bench/support/TmpfsFolder.h"
#include "platform/movies/internal/DataHandlerSource.h"
#include "tessik/base/CSTR.h"
#include "tessik/components/CDataHandler.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFileSize = 256LL << 20;
constexpr int kBlock = 32 * 1024;

// The benchmark file, made once and removed at exit (the path is never
// destroyed, so the exit handler can still read it).
const std::string &benchFile() {
    static const std::string &path = *new std::string([] {
        std::string made = bench::tmpfsFolder() + "/tessik-bench-datahandler-" + std::to_string(getpid());
        const int fd = open(made.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        std::vector<char> chunk(1 << 20, 'm');
        for (int64_t written = 0; written < kFileSize; written += int64_t(chunk.size())) {
            if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) {
                std::perror("write");
                std::exit(1);
            }
        }
        close(fd);
        return made;
    }());
    static const bool removedAtExit = std::atexit([] { unlink(path.c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

void BM_DataHandlerRoute(benchmark::State &state) {
    tessik::CDataHandler::RegisterIOStreamDataHandler();
    const auto reference =
        tessik::CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(("file://" + benchFile()).c_str()))));
    std::shared_ptr<const platform::movies::internal::DataHandlerByteSource> source;
    if (platform::movies::internal::openDataHandlerSource(
            reference->getHandle(), tessik::CDataHandler::sIOStreamDataHandlerType, source) != noErr) {
        state.SkipWithError("the route would not open");
        return;
    }
    std::vector<char> buffer(kBlock);
    for (auto _ : state) {
        for (int64_t offset = 0; offset < kFileSize; offset += kBlock) {
            if (!source->read(uint64_t(offset), buffer.data(), kBlock)) {
                state.SkipWithError("a read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_DataHandlerRoute)->Unit(benchmark::kMillisecond);

void BM_FFmpegFileProtocol(benchmark::State &state) {
    std::vector<unsigned char> buffer(kBlock);
    for (auto _ : state) {
        AVIOContext *context = nullptr;
        if (avio_open(&context, benchFile().c_str(), AVIO_FLAG_READ) < 0) {
            state.SkipWithError("avio_open failed");
            return;
        }
        int64_t total = 0;
        for (int got; (got = avio_read(context, buffer.data(), kBlock)) > 0;) {
            total += got;
        }
        avio_closep(&context);
        if (total != kFileSize) {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FFmpegFileProtocol)->Unit(benchmark::kMillisecond);

void BM_PreadFloor(benchmark::State &state) {
    const int fd = open(benchFile().c_str(), O_RDONLY);
    std::vector<char> buffer(kBlock);
    for (auto _ : state) {
        for (int64_t offset = 0; offset < kFileSize; offset += kBlock) {
            if (pread(fd, buffer.data(), kBlock, offset) != kBlock) {
                state.SkipWithError("pread failed");
                close(fd);
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_PreadFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
