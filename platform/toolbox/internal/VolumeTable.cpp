/*
 * Numbers devices by their place in a growing list, so that a number leads straight back to its
 * device. Entries are never removed or moved, which keeps a number's meaning for the life of the
 * process.
 */
#include "platform/toolbox/internal/VolumeTable.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::toolbox {

namespace {

// Never destroyed, so that numbers asked while the process exits find it.
struct Table {
    std::mutex lock;
    std::vector<UInt64> devices; // number n at index n - 1
};

Table &table() {
    static Table *const shared = new Table;
    return *shared;
}

} // namespace

FSVolumeRefNum volumeNumberOf(UInt64 device) {
    Table &volumes = table();
    // Held over both the search and the insertion, so that two threads cannot enter one device
    // twice.
    std::lock_guard<std::mutex> guard(volumes.lock);
    const auto found = std::find(volumes.devices.begin(), volumes.devices.end(), device);
    if (found != volumes.devices.end()) {
        return FSVolumeRefNum(found - volumes.devices.begin() + 1);
    }
    // The last number is 32767, the largest signed 16-bit value; devices already listed are still
    // found.
    if (volumes.devices.size() >= size_t(INT16_MAX)) {
        return 0;
    }
    volumes.devices.push_back(device);
    return FSVolumeRefNum(volumes.devices.size());
}

std::optional<UInt64> deviceOfVolume(FSVolumeRefNum volume) {
    Table &volumes = table();
    std::lock_guard<std::mutex> guard(volumes.lock);
    if (volume <= 0 || size_t(volume) > volumes.devices.size()) {
        return std::nullopt;
    }
    return volumes.devices[size_t(volume) - 1];
}

} // namespace platform::toolbox
