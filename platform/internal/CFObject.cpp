/*
 * Gives objects their default text: the type identifier in decimal, then the address in
 * hexadecimal.
 */
#include "platform/internal/CFObject.h"

#include <cinttypes>
#include <cstdio>

namespace platform {

std::string CFObject::description() const {
    char text[48];
    std::snprintf(text, sizeof text, "<CFType %lu: 0x%" PRIxPTR ">", typeID(), reinterpret_cast<uintptr_t>(this));
    return text;
}

} // namespace platform
