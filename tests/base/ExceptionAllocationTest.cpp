// Building, appending to and copying an exception allocate nothing: this
// file replaces the global allocation functions of the test program with
// counting ones.
#include "tessik/base/CExceptionSubclasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {
// On only around the measured block, so that allocations by the test framework and at start-up are
// not counted.
std::atomic<bool> g_counting{false};
// Atomic, because these operators serve every thread of the program.
std::atomic<long> g_allocations{0};

void *countedAllocation(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new has to
    // return a usable pointer even for size 0. Hence at least one byte.
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return countedAllocation(size); }
void *operator new[](std::size_t size) { return countedAllocation(size); }
// The memory came from malloc, so every form of delete has to give it to free.
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

TEST(ExceptionAllocation, BuildingAppendingAndCopyingAllocateNothing) {
    using tessik::CException;
    g_allocations = 0;
    g_counting = true;
    {
        tessik::CParamException param(CException::kParamError, "bound %d of %s", 512, "buffer");
        param.concatMessage(" and %ld more", 7L);
        tessik::CIOException io(CException::kIOError, EPIPE);
        io.concatMessage("Failed to write to pipe %d", 4);
        CException copy(param);
        copy = io;
        CException fromData(copy.getData());
        (void)fromData;
    }
    // Switched off after the block has closed, so destruction is measured too, and before the
    // check, which may allocate for itself.
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}
