// The kernel's virtual-memory copy on the calling task (the platform's
// vm_copy), which there shares whole pages between two page-aligned areas.
// The stand-in copies exactly size bytes from source to destination, never
// touching a byte outside either area; the areas must not overlap. It always
// succeeds. getpagesize() is the C library's.
#pragma once

#include <cstddef>

void vm_copy(const void *source, size_t size, void *destination);
