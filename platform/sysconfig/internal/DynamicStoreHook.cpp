/*
 * Holds the one DynamicStoreState of the process and the setters and counters that tests use on
 * it. The store reads the same object each time a connection is opened and counts into it.
 */
#include "platform/sysconfig/internal/DynamicStoreHook.h"

#include "platform/sysconfig/internal/DynamicStoreState.h"

namespace platform::sysconfig::internal {

DynamicStoreState &dynamicStoreState() {
    static DynamicStoreState state;
    return state;
}

void setFixedDynamicStore(CFDictionaryRef store) {
    DynamicStoreState &state = dynamicStoreState();
    // The new dictionary is retained before the old one is released, so setting the same one again
    // cannot destroy it in between.
    if (store != nullptr) {
        CFRetain(store);
    }
    if (state.fixedStore != nullptr) {
        CFRelease(state.fixedStore);
    }
    state.fixedStore = store;
}

void setDynamicStoreOpenFails(bool fails) { dynamicStoreState().openFails = fails; }

DynamicStoreCounts dynamicStoreCounts() {
    const DynamicStoreState &state = dynamicStoreState();
    return {state.connections.load(), state.copies.load()};
}

void resetDynamicStoreCounts() {
    dynamicStoreState().connections = 0;
    dynamicStoreState().copies = 0;
}

} // namespace platform::sysconfig::internal
