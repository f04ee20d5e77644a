/*
 * Copies the bytes with memcpy, so neither area needs page alignment.
 */
#include "platform/toolbox/PageCopy.h"

#include <cstring>

void vm_copy(const void *source, size_t size, void *destination) { std::memcpy(destination, source, size); }
