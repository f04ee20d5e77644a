// FTP upload throughput: tessik::CFTPClient against libcurl's FTP upload.
//
// Both upload the same 100 MiB file, in a folder on tmpfs (/dev/shm, else
// $TMPDIR or /tmp), to the same in-process FTP server on 127.0.0.1 that
// counts the bytes and throws them away. The uploader runs as the framework
// does it, with two buffers of 10240 bytes, and is polled every 100
// microseconds; libcurl runs its easy interface with its own buffers. Each
// upload is timed from its start to the server's confirmation, the login
// included. Bytes per second are reported as the rate; the goal is at least
// half of libcurl's. On a shared machine compare medians of interleaved runs:
//   bench_ftp --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//             --benchmark_report_aggregates_only=true
#include "support/LibcurlFTP.h"
#include "support/TmpfsFolder.h"
#include "tessik/base/CSTR.h"
#include "tessik/networking/CFTPClient.h"
#include "tests/support/ScriptedFTPServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tessik::CSTR;
using tessik::testing::ScriptedFTPServer;

namespace {

constexpr long kFileSize = 100L << 20;
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench";

// The file and the sink server, made once for every benchmark.
struct Fixture {
    Fixture() : path(bench::tmpfsFolder() + "/tessik-bench-ftp-" + std::to_string(getpid()) + ".bin"), server(sink()) {
        FILE *file = std::fopen(path.c_str(), "wb");
        const std::vector<char> chunk(1 << 20, 'f');
        for (long written = 0; written < kFileSize; written += long(chunk.size())) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
                std::abort();
            }
        }
        std::fclose(file);
    }
    ~Fixture() { unlink(path.c_str()); }

    static ScriptedFTPServer::Script sink() {
        ScriptedFTPServer::Script script;
        script.keepBytes = false;
        return script;
    }
    std::string url() const { return "ftp://127.0.0.1:" + std::to_string(server.port()) + "/bench.bin"; }

    const std::string path;
    ScriptedFTPServer server;
};

Fixture &fixture() {
    static Fixture shared;
    return shared;
}

void checkStored(benchmark::State &state) {
    if (fixture().server.storedCount() != kFileSize) {
        state.SkipWithError("the server did not receive the whole file");
    }
}

void BM_TessikUpload(benchmark::State &state) {
    Fixture &shared = fixture();
    const CURLRef source = new CURL(CSTR(("file://" + shared.path).c_str()));
    const CURLRef destination = new CURL(CSTR(shared.url().c_str()));
    for (auto _ : state) {
        const tessik::CSharedObjectRef<tessik::CFTPClient> client = tessik::CFTPClient::New(destination);
        client->setUser(CSTR(kUser), CSTR(kPassword));
        client->initiateUpload(source);
        while (client->sessionStatus() < 100.0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    checkStored(state);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_TessikUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibcurlUpload(benchmark::State &state) {
    Fixture &shared = fixture();
    const std::string url = shared.url();
    for (auto _ : state) {
        const std::string failure = bench::libcurlUpload(url, kUser, kPassword, shared.path, kFileSize);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    checkStored(state);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_LibcurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
