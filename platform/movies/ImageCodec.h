// The requests an image decompressor component ('imdc') answers, and the
// records they carry. A decompression sequence (ImageCompression.h) sends,
// with the record as the one parameter:
// - kImageCodecGetCodecInfoSelect (0) once, with a CodecInfo to fill; the
//   answer is not looked at;
// - kImageCodecPreDecompressSelect (5) once, with the sequence's
//   CodecDecompressParams (everything but the frame's bytes and
//   dstPixMap). A codec that answers noErr decodes the sequence; any other
//   answer moves on to the next codec. It may set capabilities and
//   wantedPixelFormat;
// - kImageCodecBandDecompressSelect (6) for each frame, with data and
//   bufferSize set and dstPixMap made ready. A codec without
//   codecCanTransform writes the whole frame, at the description's width
//   and height, into dstPixMap in wantedPixelFormat; that is the port's
//   own memory when the frame lands there unscaled and unmasked in the
//   port's format, else scratch memory from which the sequence scales and
//   clips. A codec with codecCanTransform gets the port's pixel map itself
//   and draws srcRect through matrix, clipped to the port and the mask.
//   It answers noErr, codecNothingToBlitErr when it has no frame to give
//   back yet, or a failure; it stores the stamp of the frame it gave back
//   in decodedFrameTime (the sequence sets it to frameTime first);
// - kImageCodecFlushSelect (0x0D) to drop what it holds (answer not
//   looked at);
// then the close request when the sequence ends.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "platform/movies/QDOffscreen.h"
#include "platform/movies/Regions.h"

enum : SInt16 {
    kImageCodecGetCodecInfoSelect = 0,
    kImageCodecPreDecompressSelect = 5,
    kImageCodecBandDecompressSelect = 6,
    kImageCodecFlushSelect = 0x0D,
};

// capabilities: the codec draws into the port itself.
enum : UInt32 {
    codecCanTransform = 1u << 0,
};

struct CodecDecompressParams {
    ImageDescriptionHandle imageDescription; // the frames' description
    Ptr data;                                // the frame's bytes (band-decompress)
    SInt32 bufferSize;                       // how many
    Rect srcRect;                            // the part of the frame that is drawn
    MatrixRecord matrix;                     // from frame to port coordinates
    CodecQ accuracy;
    RgnHandle maskRegion;         // port coordinates; null: none
    CGrafPtr port;                // the sequence's destination
    PixMap dstPixMap;             // where the codec writes (see above)
    CodecFlags conditionFlags;    // the frame's flags (codecFlagNoScreenUpdate)
    TimeValue64 frameTime;        // the stamp the frame was given; -1 when none
    TimeValue64 decodedFrameTime; // the stamp of the frame given back
    UInt32 capabilities;          // set by pre-decompress: codecCanTransform
    OSType wantedPixelFormat;     // set by pre-decompress: what it writes (0: 32-bit ARGB)
};
