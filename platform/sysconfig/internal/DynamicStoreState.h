// What the dynamic store's test hooks set, read by the store itself.
#pragma once

#include "platform/cf/CFDictionary.h"

#include <atomic>

namespace platform::sysconfig::internal {

struct DynamicStoreState {
    CFDictionaryRef fixedStore = nullptr;
    bool openFails = false;
    std::atomic<int> connections{0};
    std::atomic<int> copies{0};
};

DynamicStoreState &dynamicStoreState();

} // namespace platform::sysconfig::internal
