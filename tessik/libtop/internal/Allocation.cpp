/*
 * Numbers the allocate calls with an atomic counter, so that each call has its own number even
 * across threads, and fails the one whose number equals s_failing. Numbers start at 1, which is
 * why 0 fails none.
 */
#include "tessik/libtop/internal/Allocation.h"

#include <atomic>
#include <cstdlib>

namespace tessik::libtop {

namespace {

std::atomic<uint64_t> s_calls{0};
std::atomic<uint64_t> s_failing{0};

} // namespace

void *allocate(size_t size) {
    const uint64_t call = s_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (call == s_failing.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return std::calloc(1, size);
}

void release(void *memory) { std::free(memory); }

namespace testing {

void resetAllocations(uint64_t failing) {
    s_failing.store(failing, std::memory_order_relaxed);
    s_calls.store(0, std::memory_order_relaxed);
}

uint64_t allocationCount() { return s_calls.load(std::memory_order_relaxed); }

} // namespace testing

} // namespace tessik::libtop
