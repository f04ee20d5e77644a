// The buffers' large-copy rule: a copy of more than 20480 bytes between two
// page-aligned addresses goes through the kernel's page copy, any other
// through memcpy. The copied bytes are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessik::internal {

constexpr int64_t kPageCopyThreshold = 20480;

// True when the rule picks the page copy: size (what the rule measures)
// exceeds 20480 and both addresses are multiples of the page size.
bool usesPageCopy(const void *source, const void *destination, int64_t size);

// Copies count bytes, choosing the road by the rule applied to measuredSize
// (the count itself, or for a resize the old capacity).
void copyBytes(void *destination, const void *source, size_t count, int64_t measuredSize);

} // namespace tessik::internal
