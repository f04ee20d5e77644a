// A CTimer start and stop, and a read of its seconds: the cost a stream pays
// around every read and write. The "allocations" counter shows that none of
// it allocates (operator new is counted in this program).
#include "tessik/base/CTimer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
// Called through a pointer, so the compiler does not pair this free with the
// new-expressions it inlines the replaced operators into.
void (*volatile g_free)(void *) = std::free;
} // namespace

void *operator new(std::size_t size) {
    ++g_allocations;
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept { g_free(memory); }
void operator delete(void *memory, std::size_t) noexcept { g_free(memory); }

namespace {

void BM_CTimerStartStop(benchmark::State &state) {
    tessik::CTimer timer;
    const long before = g_allocations;
    for (auto _ : state) {
        timer.start();
        timer.stop();
        benchmark::DoNotOptimize(timer.seconds());
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(g_allocations - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CTimerStartStop);
BENCHMARK_MAIN();
