// The characteristics a media has by its media type, for the media
// handlers and the track search by characteristic.
#pragma once

#include "platform/cf/CFBase.h"

struct MediaRecord;

namespace platform::movies::internal {

bool mediaHasCharacteristic(const MediaRecord &media, OSType characteristic);

} // namespace platform::movies::internal
