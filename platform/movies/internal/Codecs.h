// The codec types we know, with neutral display names, and the built-in
// codec components made from them.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/ImageCompression.h"

namespace platform::movies::internal {

// Registers the built-in decompressors and compressors once per process.
void registerBuiltInCodecs();
// The display name of an image codec or sound format type; null for none.
const char *imageCodecName(OSType codecType);
const char *soundFormatName(OSType formatType);
// A description header (idSize 86, no extensions) of frames of the type:
// the size and depth given, 72 dpi, one frame, the codec's name.
ImageDescription imageDescriptionOf(OSType codecType, int width, int height, SInt16 depth);

} // namespace platform::movies::internal
