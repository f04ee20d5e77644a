// Copy-engine throughput against the system's own ways to copy a file.
//
// File to file: a 64 MiB file copied over an existing 64 MiB file in a
// folder on tmpfs (/dev/shm, else $TMPDIR or /tmp), so that no disk and no
// page allocation is measured. The engine runs with one thread (one buffer)
// and with two threads and 2, 4 or 8 buffers, each of 64 KiB and 1 MiB;
// the floors are copy_file_range, sendfile, and a plain read/write loop
// with the same buffer sizes on the same files.
// Dummy to dummy: 1 GiB through two unbounded dummy streams, which move no
// data: what is left is the engine's own cost per buffer (queues, hand-over,
// counters). Bytes per second are reported as the rate; every copy is timed
// from initiateCopy to the end of waitUntilDone, thread starts included.
// On a shared machine compare medians of interleaved runs:
//   bench_copy --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true
#include "support/TmpfsFolder.h"
#include "tessik/base/CSTR.h"
#include "tessik/io/CBufferedDataCopy.h"
#include "tessik/io/CIOStreamMode.h"
#include "tessik/io/CInputOutputStream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tessik::CBufferedDataCopy;
using tessik::CInputOutputStream;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;

namespace {

constexpr long kFileSize = 64L << 20;
constexpr long long kDummyCount = 1LL << 30;

void fill(const std::string &path, char byte) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<char> chunk(1 << 20, byte);
    for (long written = 0; written < kFileSize; written += long(chunk.size())) {
        if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) {
            std::abort();
        }
    }
    close(fd);
}

// The source and destination files, made once and removed at exit.
class BenchFiles {
  public:
    BenchFiles() {
        std::string pattern = bench::tmpfsFolder() + "/tessik-copy-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_folder = pattern;
        fill(source(), 's');
        fill(destination(), 'd');
    }
    BenchFiles(const BenchFiles &) = delete;
    BenchFiles &operator=(const BenchFiles &) = delete;
    ~BenchFiles() {
        unlink(source().c_str());
        unlink(destination().c_str());
        rmdir(m_folder.c_str());
    }
    std::string source() const { return m_folder + "/source"; }
    std::string destination() const { return m_folder + "/destination"; }

  private:
    std::string m_folder;
};

const BenchFiles &files() {
    static const BenchFiles bench;
    return bench;
}

CInputOutputStreamRef openStream(const std::string &url, int openMode) {
    CIOStreamMode mode;
    mode.SetOpenMode(openMode);
    mode.SetProtMode(0600);
    return CInputOutputStream::NewInputOutput(new CURL(tessik::CSTR(url.c_str())), mode, false);
}

void copyWithEngine(benchmark::State &state, const std::string &source, const std::string &destination,
                    long long count) {
    const int bufferCount = int(state.range(0));
    const int bufferSize = int(state.range(1));
    for (auto _ : state) {
        const CInputOutputStreamRef from = openStream(source, CIOStreamMode::kRead);
        const CInputOutputStreamRef to = openStream(destination, CIOStreamMode::kWrite);
        const tessik::CSharedObjectRef<CBufferedDataCopy> copier(
            CBufferedDataCopy::NewBufferedDataCopy(bufferSize, bufferCount));
        copier->initiateCopy(from, to, count, 0);
        copier->waitUntilDone();
    }
    state.SetBytesProcessed(state.iterations() * count);
}

void BM_EngineFileToFile(benchmark::State &state) {
    copyWithEngine(state, "file://" + files().source(), "file://" + files().destination(), kFileSize);
}

void BM_EngineDummyToDummy(benchmark::State &state) { copyWithEngine(state, "dummy://0", "dummy://0", kDummyCount); }

// Opens the two files as the engine's streams do, runs one copy, closes them.
template <class Copy> void copyFiles(benchmark::State &state, Copy &&copy) {
    for (auto _ : state) {
        const int in = open(files().source().c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(files().destination().c_str(), O_WRONLY | O_CLOEXEC);
        copy(in, out);
        close(in);
        close(out);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ReadWriteLoop(benchmark::State &state) {
    std::vector<char> buffer(size_t(state.range(0)));
    copyFiles(state, [&](int in, int out) {
        ssize_t count;
        while ((count = read(in, buffer.data(), buffer.size())) > 0) {
            for (ssize_t written = 0; written < count;) {
                const ssize_t step = write(out, buffer.data() + written, size_t(count - written));
                if (step <= 0) {
                    std::abort();
                }
                written += step;
            }
        }
    });
}

void BM_CopyFileRange(benchmark::State &state) {
    copyFiles(state, [](int in, int out) {
        for (long done = 0; done < kFileSize;) {
            const ssize_t step = copy_file_range(in, nullptr, out, nullptr, size_t(kFileSize - done), 0);
            if (step <= 0) {
                std::abort();
            }
            done += step;
        }
    });
}

void BM_Sendfile(benchmark::State &state) {
    copyFiles(state, [](int in, int out) {
        for (long done = 0; done < kFileSize;) {
            const ssize_t step = sendfile(out, in, nullptr, size_t(kFileSize - done));
            if (step <= 0) {
                std::abort();
            }
            done += step;
        }
    });
}

void engineArguments(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"buffers", "bytes"});
    for (const long size : {64L << 10, 1L << 20}) {
        for (const long count : {1L, 2L, 4L, 8L}) {
            benchmark->Args({count, size});
        }
    }
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_EngineFileToFile)->Apply(engineArguments);
BENCHMARK(BM_ReadWriteLoop)
    ->ArgName("bytes")
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFileRange)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sendfile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDummyToDummy)->Apply(engineArguments);

BENCHMARK_MAIN();
