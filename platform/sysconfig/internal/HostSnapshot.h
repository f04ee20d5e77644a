// The host's network state as the dynamic store's keys and values (see
// platform/sysconfig/SCDynamicStore.h for the keys).
#pragma once

#include "platform/cf/CFDictionary.h"

namespace platform::sysconfig::internal {

// A new dictionary (the caller's), or null when the interfaces cannot be
// listed.
CFMutableDictionaryRef copyHostSnapshot();

} // namespace platform::sysconfig::internal
