// The process-end notifier and the idle-sleep preventer against their floors.
//
// ProcessEnd: the time from a child's exit to processEnded, against a thread
// blocked in poll on a pidfd of the same kind of child (the floor). Each
// child waits on a pipe; the clock starts when the benchmark writes the byte
// that makes it exit and stops in processEnded (or when poll returns). The
// fork, the worker's start and a short settling pause are not timed. The
// notifier's lines on the standard output go to /dev/null meanwhile.
// Preventer: creating and destroying a preventer while the reporting thread
// runs (another preventer keeps it alive), against two std::mutex
// lock/unlock pairs (the floor).
// On a shared machine compare medians of interleaved runs:
//   bench_process --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true
#include "tessik/process/CIdleSleepPreventor.h"
#include "tessik/process/CProcessEndNotifier.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSettle = std::chrono::milliseconds(2);

// A child that exits as soon as release() writes to its pipe.
class CWaitingChild {
  public:
    CWaitingChild() {
        if (pipe(m_pipe) != 0) {
            std::abort();
        }
        m_pid = fork();
        if (m_pid == 0) {
            char byte = 0;
            (void)!read(m_pipe[0], &byte, 1);
            _exit(0);
        }
    }
    CWaitingChild(const CWaitingChild &) = delete;
    CWaitingChild &operator=(const CWaitingChild &) = delete;
    ~CWaitingChild() {
        close(m_pipe[0]);
        close(m_pipe[1]);
        waitpid(m_pid, nullptr, 0);
    }

    pid_t pid() const { return m_pid; }
    // Makes the child exit; the moment the clock starts.
    Clock::time_point release() const {
        const Clock::time_point now = Clock::now();
        const char byte = 1;
        (void)!write(m_pipe[1], &byte, 1);
        return now;
    }

  private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
};

// Sends the standard output to /dev/null while it lives.
class CQuietOutput {
  public:
    CQuietOutput() : m_saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    CQuietOutput(const CQuietOutput &) = delete;
    CQuietOutput &operator=(const CQuietOutput &) = delete;
    ~CQuietOutput() {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

  private:
    int m_saved;
};

class CTimingNotifier : public tessik::CProcessEndNotifier {
  public:
    using CProcessEndNotifier::CProcessEndNotifier;
    ~CTimingNotifier() override {
        stopMonitoring();
        sleepUntilThreadExits(true, 10);
    }
    void processEnded() override {
        endedAt = Clock::now();
        ended.store(true, std::memory_order_release);
    }

    std::atomic<bool> ended{false};
    Clock::time_point endedAt;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void BM_ProcessEndNotifier(benchmark::State &state) {
    const CQuietOutput quiet;
    for (auto _ : state) {
        const CWaitingChild child;
        CTimingNotifier notifier(child.pid());
        notifier.startMonitoring();
        std::this_thread::sleep_for(kSettle);
        const Clock::time_point start = child.release();
        while (!notifier.ended.load(std::memory_order_acquire)) {
        }
        state.SetIterationTime(secondsBetween(start, notifier.endedAt));
    }
}
BENCHMARK(BM_ProcessEndNotifier)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ProcessEndPollFloor(benchmark::State &state) {
    for (auto _ : state) {
        const CWaitingChild child;
        const int descriptor = int(syscall(SYS_pidfd_open, child.pid(), 0));
        std::atomic<bool> ended{false};
        Clock::time_point endedAt;
        std::thread waiter([&] {
            pollfd readable{descriptor, POLLIN, 0};
            poll(&readable, 1, -1);
            endedAt = Clock::now();
            ended.store(true, std::memory_order_release);
        });
        std::this_thread::sleep_for(kSettle);
        const Clock::time_point start = child.release();
        waiter.join();
        state.SetIterationTime(secondsBetween(start, endedAt));
        close(descriptor);
    }
}
BENCHMARK(BM_ProcessEndPollFloor)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_IdleSleepPreventor(benchmark::State &state) {
    const tessik::CIdleSleepPreventor reporterRuns;
    for (auto _ : state) {
        tessik::CIdleSleepPreventor preventer;
        benchmark::DoNotOptimize(&preventer);
    }
}
BENCHMARK(BM_IdleSleepPreventor);

void BM_TwoMutexPairsFloor(benchmark::State &state) {
    std::mutex mutex;
    int counter = 0;
    for (auto _ : state) {
        mutex.lock();
        ++counter;
        mutex.unlock();
        mutex.lock();
        --counter;
        mutex.unlock();
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_TwoMutexPairsFloor);

} // namespace

BENCHMARK_MAIN();
