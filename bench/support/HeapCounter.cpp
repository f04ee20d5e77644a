#include "support/HeapCounter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

bool g_counting = false;
int64_t g_live = 0;
int64_t g_peak = 0;

void added(void *block) {
    g_live += int64_t(malloc_usable_size(block));
    g_peak = std::max(g_peak, g_live);
}

} // namespace

namespace bench {

void *countedMalloc(size_t size) {
    void *block = std::malloc(size);
    if (g_counting && block != nullptr) {
        added(block);
    }
    return block;
}

void *countedRealloc(void *block, size_t size) {
    const int64_t old = g_counting && block != nullptr ? int64_t(malloc_usable_size(block)) : 0;
    void *grown = std::realloc(block, size);
    if (g_counting && grown != nullptr) {
        g_live -= old;
        added(grown);
    }
    return grown;
}

void countedFree(void *block) {
    if (g_counting && block != nullptr) {
        g_live -= int64_t(malloc_usable_size(block));
    }
    std::free(block);
}

void startCounting() {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
}

double stopCounting() {
    g_counting = false;
    return double(g_peak) / (1024.0 * 1024.0);
}

} // namespace bench

void *operator new(size_t size) {
    void *block = bench::countedMalloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void operator delete(void *block) noexcept { bench::countedFree(block); }

void operator delete(void *block, size_t) noexcept { bench::countedFree(block); }
