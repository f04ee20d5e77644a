// libtop_sample among 100 and 1,000 sleeping children, in a PID namespace of
// the benchmark's own (the program runs itself again under unshare), against
// libproc2's procps_pids_reap of the same processes with the nearest items
// (ids, user, state, times, sizes, threads, command, faults). The first
// sample, which walks every process's memory regions, is measured apart from
// the steady ones. per_process is the time per process of one sample;
// allocations counts libtop's own allocations per sample.
//
// Without a namespace (unshare refused) it measures among every process of
// the host and says so.
#include "tessik/libtop/libtop.h"
#include "tessik/libtop/internal/Allocation.h"

#include <benchmark/benchmark.h>
#include <libproc2/pids.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<pid_t> s_children;
bool s_inNamespace = false;

// Exactly count sleeping children, so that the namespace holds count + 1 processes.
void keepChildren(size_t count) {
    while (s_children.size() > count) {
        kill(s_children.back(), SIGKILL);
        waitpid(s_children.back(), nullptr, 0);
        s_children.pop_back();
    }
    while (s_children.size() < count) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                pause();
            }
        }
        s_children.push_back(pid);
    }
}

double processCount(const benchmark::State &state) { return double(state.range(0) + 1); }

void setCounters(benchmark::State &state) {
    state.counters["per_process"] = benchmark::Counter(
        processCount(state), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!s_inNamespace) {
        state.SetLabel("whole host");
    }
}

void BM_LibtopFirstSample(benchmark::State &state) {
    keepChildren(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (libtop_init(nullptr, nullptr) != 0) {
            state.SkipWithError("libtop_init failed");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(libtop_sample(0, 0));
        state.PauseTiming();
        libtop_fini();
        state.ResumeTiming();
    }
    setCounters(state);
}

void BM_LibtopSample(benchmark::State &state) {
    keepChildren(size_t(state.range(0)));
    if (libtop_init(nullptr, nullptr) != 0 || libtop_sample(0, 0) != 0) {
        state.SkipWithError("libtop failed");
        return;
    }
    tessik::libtop::testing::resetAllocations();
    for (auto _ : state) {
        if (libtop_sample(0, 0) != 0) {
            state.SkipWithError("libtop_sample failed");
            break;
        }
        size_t live = 0;
        while (libtop_piterate() != nullptr) {
            live++;
        }
        benchmark::DoNotOptimize(live);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(tessik::libtop::testing::allocationCount()), benchmark::Counter::kAvgIterations);
    libtop_fini();
    setCounters(state);
}

void BM_ProcpsReap(benchmark::State &state) {
    keepChildren(size_t(state.range(0)));
    enum pids_item items[] = {PIDS_ID_PID, PIDS_ID_PPID,   PIDS_ID_PGRP,     PIDS_ID_EUID,     PIDS_ID_EUSER,
                              PIDS_STATE,  PIDS_TICS_USER, PIDS_TICS_SYSTEM, PIDS_VSIZE_BYTES, PIDS_VM_RSS,
                              PIDS_NLWP,   PIDS_CMD,       PIDS_FLT_MIN,     PIDS_FLT_MAJ};
    struct pids_info *info = nullptr;
    if (procps_pids_new(&info, items, int(std::size(items))) < 0) {
        state.SkipWithError("procps_pids_new failed");
        return;
    }
    for (auto _ : state) {
        const struct pids_fetch *fetched = procps_pids_reap(info, PIDS_FETCH_TASKS_ONLY);
        if (fetched == nullptr) {
            state.SkipWithError("procps_pids_reap failed");
            break;
        }
        benchmark::DoNotOptimize(fetched->counts->total);
    }
    procps_pids_unref(&info);
    setCounters(state);
}

BENCHMARK(BM_LibtopFirstSample)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtopSample)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcpsReap)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs this program again as the first process of a PID namespace with its
// own /proc, when one can be made.
void enterNamespace(char **argv) {
    if (getpid() == 1) {
        s_inNamespace = true;
        return;
    }
    const char *users = geteuid() == 0 ? "" : " --user --map-root-user";
    const std::string probe = std::string("unshare --pid --fork --mount-proc") + users + " true 2>/dev/null";
    if (std::system(probe.c_str()) != 0) {
        std::fprintf(stderr, "bench_libtop: no PID namespace; measuring among every process of the host\n");
        return;
    }
    std::vector<const char *> command = {"unshare", "--pid", "--fork", "--mount-proc"};
    if (geteuid() != 0) {
        command.insert(command.end(), {"--user", "--map-root-user"});
    }
    char self[4096] = "";
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::perror("bench_libtop: /proc/self/exe");
        return;
    }
    command.push_back(self);
    for (char **argument = argv + 1; *argument != nullptr; ++argument) {
        command.push_back(*argument);
    }
    command.push_back(nullptr);
    execvp("unshare", const_cast<char **>(command.data()));
    std::perror("bench_libtop: unshare");
}

} // namespace

int main(int argc, char **argv) {
    enterNamespace(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    keepChildren(0);
    return 0;
}
