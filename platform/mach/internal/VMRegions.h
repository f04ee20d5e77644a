// The regions that vm_deallocate (platform/mach/MachVM.h) takes back.
#pragma once

#include <cstddef>

namespace platform::mach {

// bytes zero-filled bytes, recorded for vm_deallocate; null for 0 bytes or
// when memory runs out.
void *allocateRegion(size_t bytes);

template <typename T> T *allocateArray(size_t count) { return static_cast<T *>(allocateRegion(count * sizeof(T))); }

} // namespace platform::mach
