// Copy and destroy of a reference to one object: CSharedObjectRef against
// std::shared_ptr and boost::intrusive_ptr, on one thread and on eight
// threads sharing one object. Reports the time per copy+destroy.
#include "tessik/base/CSharedObjectRef.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <memory>
#include <thread>

namespace {

class CPayload : public tessik::CSharedObject {};
class IntrusivePayload : public boost::intrusive_ref_counter<IntrusivePayload, boost::thread_safe_counter> {};

// The standard library skips its atomics in a process that never started a
// thread; start one before measuring so every contender pays for them.
const bool g_threadsStarted = [] {
    std::thread([] {}).join();
    return true;
}();

template <class Pointer> void copyAndDestroy(benchmark::State &state, const Pointer &shared) {
    for (auto _ : state) {
        Pointer copy = shared;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

const tessik::CSharedObjectRef<CPayload> g_tessik(new CPayload);
const std::shared_ptr<int> g_shared = std::make_shared<int>(0);
const boost::intrusive_ptr<IntrusivePayload> g_intrusive(new IntrusivePayload);

void BM_CSharedObjectRef(benchmark::State &state) { copyAndDestroy(state, g_tessik); }
void BM_SharedPtr(benchmark::State &state) { copyAndDestroy(state, g_shared); }
void BM_IntrusivePtr(benchmark::State &state) { copyAndDestroy(state, g_intrusive); }

} // namespace

BENCHMARK(BM_CSharedObjectRef)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedPtr)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_IntrusivePtr)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
