// The one allocator of libtop and its hash tables, so that tests can count
// allocations and make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessik::libtop {

// size zero-filled bytes, or null when memory runs out (or the test hook
// fails this call).
void *allocate(size_t size);
// Gives back what allocate returned; null is ignored.
void release(void *memory);

namespace testing {

// Restarts the count of allocate calls; the failing-th call from now on
// (counting from 1) returns null, and 0 fails none.
void resetAllocations(uint64_t failing = 0);
// allocate calls since the last reset.
uint64_t allocationCount();

} // namespace testing

} // namespace tessik::libtop
