// The base library's universally unique identifiers, made by libuuid.
//
// CFUUIDCreate makes a new random (version 4) identifier; CFUUIDCreateString
// gives its standard text form: 36 characters, 32 upper-case hexadecimal
// digits in groups of 8, 4, 4, 4 and 12 joined by hyphens. Both return a new
// reference, the caller's. A null identifier is a programming error: the
// process stops with a message naming the call. Any thread may use them.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"

namespace platform::cf {
class UUID;
}

typedef const platform::cf::UUID *CFUUIDRef;

CFTypeID CFUUIDGetTypeID();
CFUUIDRef CFUUIDCreate(CFAllocatorRef allocator);
CFStringRef CFUUIDCreateString(CFAllocatorRef allocator, CFUUIDRef uuid);
