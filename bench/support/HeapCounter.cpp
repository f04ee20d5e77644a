#include "support/HeapCounter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

// glibc's own allocator, which the replacements below hand every request to.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

// The benchmarks that count run on one thread.
bool g_counting = false;
int64_t g_live = 0;
int64_t g_peak = 0;
int64_t g_allocations = 0;

void *added(void *block) {
    if (g_counting && block != nullptr) {
        g_live += int64_t(malloc_usable_size(block));
        ++g_allocations;
        g_peak = std::max(g_peak, g_live);
    }
    return block;
}

void removed(void *block) {
    if (g_counting && block != nullptr) {
        g_live -= int64_t(malloc_usable_size(block));
    }
}

} // namespace

extern "C" void *malloc(size_t size) noexcept { return added(__libc_malloc(size)); }

extern "C" void *calloc(size_t count, size_t size) noexcept { return added(__libc_calloc(count, size)); }

extern "C" void *realloc(void *block, size_t size) noexcept {
    removed(block);
    void *grown = __libc_realloc(block, size);
    // A failed realloc leaves the old block in place.
    return added(grown != nullptr || size == 0 ? grown : block);
}

extern "C" void free(void *block) noexcept {
    removed(block);
    __libc_free(block);
}

namespace bench {

void startCounting() {
    g_live = 0;
    g_peak = 0;
    g_allocations = 0;
    g_counting = true;
}

double stopCounting() {
    g_counting = false;
    return double(g_peak) / (1024.0 * 1024.0);
}

long long allocationsCounted() { return g_allocations; }

} // namespace bench
