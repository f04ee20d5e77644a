// Test hooks of the dynamic store: a fixed store in place of the host's
// snapshot, a count of connections and copies, and a connection that fails
// to open. Not thread-safe: set them while no connection is being opened.
#pragma once

#include "platform/cf/CFDictionary.h"

namespace platform::sysconfig::internal {

struct DynamicStoreCounts {
    int connections = 0; // connections opened
    int copies = 0;      // SCDynamicStoreCopyValue calls on an open connection
};

// Every connection opened afterwards answers from store (keys to
// values); null goes back to the host's snapshot.
void setFixedDynamicStore(CFDictionaryRef store);
// While set, SCDynamicStoreCreate answers null.
void setDynamicStoreOpenFails(bool fails);
DynamicStoreCounts dynamicStoreCounts();
void resetDynamicStoreCounts();

} // namespace platform::sysconfig::internal
