// The stack crawl's translations as new arrays owned by the caller (one
// reference), for code that must not rely on autorelease pools: the tracking
// allocator's reports, which also run at process exit after the calling
// thread's pools are gone. Same lines and nil cases as symbolsForStack and
// TranslateSavedStackCrawl (tessik/base/StackCrawl.h).
#pragma once

#include <cstdint>

class NSArray;

namespace tessik::internal {

NSArray *newSymbolsForStack(const uintptr_t *addresses, unsigned int count, bool withSourceLocations);
NSArray *newTranslatedSavedStackCrawl(const uintptr_t *addresses, unsigned int count, bool withSourceLocations);

} // namespace tessik::internal
