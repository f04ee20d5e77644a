// The core services' atomic compare-and-swap of one 32-bit word.
//
// CompareAndSwap stores newValue at *address when it holds oldValue, as one
// atomic step with acquire-release ordering, and reports whether it did.
// It never blocks and makes no system call.
#pragma once

#include <atomic>
#include <cstdint>

inline bool CompareAndSwap(uint32_t oldValue, uint32_t newValue, std::atomic<uint32_t> *address) {
    return address->compare_exchange_strong(oldValue, newValue, std::memory_order_acq_rel, std::memory_order_relaxed);
}
