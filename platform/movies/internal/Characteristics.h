// The characteristics a media has by its media type (and a muxed MPEG
// stream by what it carries), for the media handlers and the track search
// by characteristic.
#pragma once

#include "platform/cf/CFBase.h"

struct MediaRecord;

namespace platform::movies::internal {

bool mediaHasCharacteristic(const MediaRecord &media, OSType characteristic);

} // namespace platform::movies::internal
