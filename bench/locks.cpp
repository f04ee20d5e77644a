// Hand-over rate between two threads: each waits for its value and hands the
// lock over with the other's, as the copy engine's queues do, through
// CConditionalMutex::lockWhenValueSet / unlockAndSetValue, against a
// std::mutex + std::condition_variable ping-pong. Reports hand-overs per
// second and heap allocations per hand-over (counted by replacing the global
// operator new), which must be 0.
#include "tessik/concurrency/CConditionalMutex.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace {
std::atomic<long> g_allocations{0};

void *countedAllocation(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return countedAllocation(size); }
void *operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

// The two sides of a ping-pong: main waits for 0 and hands over 1, the
// partner waits for 1 and hands over 0.
struct TessikPingPong {
    tessik::CConditionalMutex mutex{0, false};
    bool stop = false; // guarded by the logical lock

    void mainSide() {
        mutex.lockWhenValueSet(0);
        mutex.unlockAndSetValue(1);
    }
    bool partnerSide() {
        mutex.lockWhenValueSet(1);
        const bool going = !stop;
        mutex.unlockAndSetValue(0);
        return going;
    }
    void finish() {
        mutex.lockWhenValueSet(0);
        stop = true;
        mutex.unlockAndSetValue(1);
    }
};

struct StdPingPong {
    std::mutex mutex;
    std::condition_variable changed;
    int value = 0;
    bool stop = false;

    void handOver(int wanted, int next) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return value == wanted; });
        value = next;
        changed.notify_one();
    }
    void mainSide() { handOver(0, 1); }
    bool partnerSide() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return value == 1; });
        const bool going = !stop;
        value = 0;
        changed.notify_one();
        return going;
    }
    void finish() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return value == 0; });
        stop = true;
        value = 1;
        changed.notify_one();
    }
};

template <class PingPong> void handOvers(benchmark::State &state) {
    PingPong pingPong;
    std::thread partner([&] {
        while (pingPong.partnerSide()) {
        }
    });
    const long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        pingPong.mainSide();
    }
    const long allocations = g_allocations.load() - allocationsBefore;
    pingPong.finish();
    partner.join();
    // One iteration is two hand-overs: to the partner and back.
    const double count = 2.0 * double(state.iterations());
    state.counters["handovers"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.counters["allocs_per_handover"] = double(allocations) / count;
}

void BM_CConditionalMutex(benchmark::State &state) { handOvers<TessikPingPong>(state); }
void BM_StdMutexConditionVariable(benchmark::State &state) { handOvers<StdPingPong>(state); }

} // namespace

BENCHMARK(BM_CConditionalMutex)->UseRealTime();
BENCHMARK(BM_StdMutexConditionVariable)->UseRealTime();

BENCHMARK_MAIN();
