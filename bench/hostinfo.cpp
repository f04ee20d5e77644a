// Host information: a snapshot round (resample and a read of every figure)
// and the making of a snapshot, against psutil's equivalents timed by
// hostinfo_psutil.py beside this file (Debian's python3-psutil, run by
// /usr/bin/python3) and reported as a manual-time entry; and the same
// figures read in non-snapshot mode, where every read takes a sample of its
// own. The first sample needs root.
#include "tessik/hostinfo/CHostInfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

bool skipUnlessRoot(benchmark::State &state) {
    if (geteuid() != 0) {
        state.SkipWithError("the first host sample needs root");
        return true;
    }
    return false;
}

// Every figure psutil's round reads: per-processor loads, memory, disk and
// network counters, the volumes and the process and thread counts.
void readEveryFigure(tessik::CHostInfo &host) {
    benchmark::DoNotOptimize(host.cpuInfo().cpuLoads());
    benchmark::DoNotOptimize(host.cpuInfo().processes());
    benchmark::DoNotOptimize(host.cpuInfo().threads());
    tessik::CMemoryInfo &memory = host.memoryInfo();
    benchmark::DoNotOptimize(memory.used() + memory.available() + memory.wired() + memory.active() + memory.inactive() +
                             memory.vmSize());
    tessik::CDiskInfo &disk = host.diskInfo();
    benchmark::DoNotOptimize(disk.readIns() + disk.writeOuts() + disk.dataIn() + disk.dataOut());
    benchmark::DoNotOptimize(disk.volumes());
    tessik::CNetworkInfo &network = host.networkInfo();
    benchmark::DoNotOptimize(network.packetIns() + network.packetOuts() + network.dataIn() + network.dataOut());
}

void BM_SnapshotRound(benchmark::State &state) {
    if (skipUnlessRoot(state)) {
        return;
    }
    tessik::CHostInfo host(true);
    for (auto _ : state) {
        host.resample();
        readEveryFigure(host);
    }
}
BENCHMARK(BM_SnapshotRound)->Unit(benchmark::kMillisecond);

void BM_MakeSnapshot(benchmark::State &state) {
    if (skipUnlessRoot(state)) {
        return;
    }
    for (auto _ : state) {
        tessik::CHostInfo host(true);
        benchmark::DoNotOptimize(host.cpuInfo().cpuCount());
    }
}
BENCHMARK(BM_MakeSnapshot)->Unit(benchmark::kMillisecond);

void BM_NonSnapshotRound(benchmark::State &state) {
    if (skipUnlessRoot(state)) {
        return;
    }
    tessik::CHostInfo host(false);
    for (auto _ : state) {
        readEveryFigure(host);
    }
}
BENCHMARK(BM_NonSnapshotRound)->Unit(benchmark::kMillisecond);

// psutil's round, timed by its script: every iteration reports the script's
// mean.
void BM_PsutilRound(benchmark::State &state) {
    const std::string command = "/usr/bin/python3 " TESSIK_BENCH_DIR "/hostinfo_psutil.py 50";
    FILE *script = popen(command.c_str(), "r");
    double seconds = 0.0;
    const bool read = script != nullptr && std::fscanf(script, "%lf", &seconds) == 1;
    if (script != nullptr) {
        pclose(script);
    }
    if (!read) {
        state.SkipWithError("psutil's script did not run (python3-psutil for /usr/bin/python3)");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PsutilRound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
