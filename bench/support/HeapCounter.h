// Heap accounting for the benchmarks: the global operator new and delete of
// a program that links HeapCounter.cpp, and allocator functions to hand to
// libraries with allocator hooks, count while peakMegabytes measures and
// cost a plain malloc otherwise. A block made before the measurement and
// freed during it is subtracted too: measure work that frees only its own.
#pragma once

#include <cstddef>

namespace bench {

void *countedMalloc(size_t size);
void *countedRealloc(void *block, size_t size);
void countedFree(void *block);

void startCounting();
// Stops counting; the most bytes held at once since startCounting, in MiB.
double stopCounting();

// The most heap memory the work holds at once, in MiB.
template <class Work> double peakMegabytes(Work work) {
    startCounting();
    work();
    return stopCounting();
}

} // namespace bench
