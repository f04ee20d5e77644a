// The built-in image decompressors: the entry routine of every 'imdc'
// component the toolkit registers (Codecs.h).
//
// Each instance decodes one codec type and draws into the port itself
// (codecCanTransform) through a PictureDrawer. Pixel formats are read as
// they lie: 'raw ' at depth 32 (ARGB) and 24, '2vuy' and 'yuvs' straight
// by libswscale; 'yuv2' (YUYV with signed chroma, full range), 'r408' and
// 'r4fl' through our converters (PixelPacking.h); their rows are the
// frame's size / height bytes apart. Every other type is decoded by
// libavcodec, found through the movie tag table, with the description's
// 'avcC' or 'hvcC' extension as the decoder's configuration; frames carry
// their stamps through the decoder's reordering.
#pragma once

#include "platform/movies/Components.h"
#include "platform/movies/ImageCompression.h"

namespace platform::movies::internal {

ComponentResult builtInDecompressorEntry(ComponentParameters *params, Handle storage);
// Whether our own code (not libavcodec) decodes the type.
bool decodedByOwnCode(OSType codecType);

} // namespace platform::movies::internal
