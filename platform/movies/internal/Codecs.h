// The codec types we know, with neutral display names, and the built-in
// codec components made from them.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::movies::internal {

// Registers the built-in decompressors and compressors once per process.
void registerBuiltInCodecs();
// The display name of an image codec or sound format type; null for none.
const char *imageCodecName(OSType codecType);
const char *soundFormatName(OSType formatType);

} // namespace platform::movies::internal
