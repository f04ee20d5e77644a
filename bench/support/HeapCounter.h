// Heap accounting for the benchmarks: a program that links HeapCounter.cpp
// has its malloc, calloc, realloc and free replaced by counting ones, so
// every heap block of the process counts (C++ allocations, and those of
// libraries such as expat and pugixml, which call malloc themselves) while
// peakMegabytes measures, at the cost of a plain malloc otherwise. A block
// made before the measurement and freed during it is subtracted too:
// measure work that frees only its own.
#pragma once

namespace bench {

void startCounting();
// Stops counting; the most bytes held at once since startCounting, in MiB.
double stopCounting();
// The heap blocks made (malloc, calloc, realloc) since the last
// startCounting, counted while counting.
long long allocationsCounted();

// The most heap memory the work holds at once, in MiB.
template <class Work> double peakMegabytes(Work work) {
    startCounting();
    work();
    return stopCounting();
}

} // namespace bench
