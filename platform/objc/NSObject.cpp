/*
 * Hands objects to the autorelease pool and describes them by address, for subclasses that give no
 * description of their own.
 */
#include "platform/objc/NSObject.h"

#include "platform/objc/NSAutoreleasePool.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

NSObject *NSObject::autorelease() {
    NSAutoreleasePool::addObject(this);
    return this;
}

std::string NSObject::description() const {
    char text[40];
    std::snprintf(text, sizeof text, "<NSObject: 0x%" PRIxPTR ">", reinterpret_cast<uintptr_t>(this));
    return text;
}
