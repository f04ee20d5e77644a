// The property-list dictionary of a meta file ("cmpmf" URLs): read from a
// regular file of at most 16 MiB (opened without blocking, so a FIFO is
// refused, never waited on). Anything else gives null: a missing,
// unreadable, empty or oversized file, or one that holds no dictionary.
#pragma once

#include "platform/cf/CFDictionary.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/url/CURL.h"

namespace tessik::internal {

platform::ScopedRef<CFDictionaryRef> readMetaFileDictionary(const CURLRef &url);

} // namespace tessik::internal
