/*
 * Chooses the component that will serve a data reference by opening each registered candidate and
 * asking how it could use the reference. A lone candidate is returned without being opened or
 * asked.
 */
#include "platform/movies/internal/DataHandlerChoice.h"

#include <bit>

namespace platform::movies::internal {

namespace {

// The usage flags the handler's can-use request stores; 0 when it fails.
SInt32 usageFlags(Component component, Handle dataRef) {
    ComponentInstance instance = OpenComponent(component);
    if (instance == nullptr) {
        return 0;
    }
    SInt32 flags = 0;
    if (CallComponentRequest(instance, kDataHCanUseDataRefSelect, dataRef, &flags) != noErr) {
        flags = 0;
    }
    CloseComponent(instance);
    return flags;
}

} // namespace

Component chooseDataHandler(Handle dataRef, OSType dataRefType) {
    const ComponentDescription looking{kDataHandlerComponentType, dataRefType, 0, 0, 0};
    Component first = FindNextComponent(nullptr, &looking);
    if (first == nullptr || FindNextComponent(first, &looking) == nullptr) {
        return first;
    }
    Component best = nullptr;
    int bestCount = -1;
    for (Component candidate = first; candidate != nullptr; candidate = FindNextComponent(candidate, &looking)) {
        // Only the number of flags counts: 0b0111 scores 3 and beats 0b1000. The strict comparison
        // keeps the earlier candidate on a tie, and starting from -1 lets one without flags still
        // win.
        const int count = std::popcount(UInt32(usageFlags(candidate, dataRef)));
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

} // namespace platform::movies::internal
