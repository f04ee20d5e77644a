// The process's table of volume numbers: one small number per device.
#pragma once

#include "platform/toolbox/CatalogInfo.h"

#include <optional>

namespace platform::toolbox {

// The device's number, given at its first query (1, 2, ...); 0 once the
// numbers run out.
FSVolumeRefNum volumeNumberOf(UInt64 device);
// The device a number was given to.
std::optional<UInt64> deviceOfVolume(FSVolumeRefNum volume);

} // namespace platform::toolbox
