// The built-in image compressors behind compression sequences.
//
// 'yuv2' is packed by our own packYUV2 from 32-bit ARGB. 'raw ' (ARGB at
// depth 32, RGB at 24), '2vuy', 'yuvs', 'v210', 'dvc ' and 'jpeg' are
// encoded by libavcodec from any pixel map the drawer reads (32, 24, '2vuy',
// 'yuvs'), converted by libswscale (RGB to Y'CbCr: BT.601 below 720 rows,
// BT.709 from 720 on; full range for 'jpeg'). Quality 0 ... codecMaxQuality
// maps linearly onto the JPEG encoder's scale (31 ... 1); the others have
// none. 'yuv2' frames, whose size is known beforehand, are packed straight
// into the caller's memory; the others are encoded into the encoder's own
// and copied out.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "platform/movies/QDOffscreen.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::movies::internal {

class ImageEncoder {
  public:
    // noCodecErr for a type no built-in encodes (depth 0: the codec's
    // default), codecErr when the encoder refuses the size, memFullErr.
    static OSErr make(OSType codecType, SInt16 depth, CodecQ quality, int width, int height,
                      std::unique_ptr<ImageEncoder> &encoder);
    virtual ~ImageEncoder() = default;

    // Encodes the width x height pixels at (left, top) of source into dest,
    // which has room bytes: noErr with the frame's size; codecSizeErr with
    // the size needed and nothing written when the frame does not fit;
    // paramErr for pixels the encoder cannot read; codecErr.
    virtual OSErr encode(const PixMap &source, int left, int top, uint8_t *dest, size_t room, size_t &size) = 0;
    // The depth the frames' description names.
    SInt16 depth() const { return m_depth; }

  protected:
    explicit ImageEncoder(SInt16 depth) : m_depth(depth) {}

  private:
    SInt16 m_depth;
};

// The most bytes one frame of the type can take: noCodecErr for a type no
// built-in encodes.
OSErr maxCompressedSize(OSType codecType, SInt16 depth, int width, int height, long &size);

} // namespace platform::movies::internal
