// Reading a device-registry entry's properties as the registry gives them:
// raw data objects.
#pragma once

#include "platform/cf/CFDictionary.h"

#include <cstdint>

namespace tessik::internal {

// The bytes of key's data when they end in a NUL (and are not empty); else
// null, also for a missing key or a value that is no data object.
const char *cfDataAsCstrFromDict(CFDictionaryRef dictionary, const char *key);
// The bytes of key's data when it holds at least four; else null.
const uint8_t *cfDataAsIntBytesFromDict(CFDictionaryRef dictionary, const char *key);

} // namespace tessik::internal
