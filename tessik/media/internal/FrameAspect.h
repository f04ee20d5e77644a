// The pixel aspect that a render-buffer description derives for a frame of
// the rectangle's size (32-bit pixels, every other figure left to its
// defaults), shared by the media classes and the movie instance.
#pragma once

#include "tessik/media/CTolmRect.h"

namespace tessik::internal {

float pixelAspectOfFrame(const CTolmRect &bounds);

} // namespace tessik::internal
