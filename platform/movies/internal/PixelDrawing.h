// Drawing a picture into a pixel map: the one road by which decoded frames,
// a client decompressor's output and CopyBits reach a port.
//
// A Picture is a view of pixels in one of libav's formats. PictureDrawer
// converts and scales the part srcRect of it through the scale and
// translation of a matrix into a pixel map (32-bit ARGB, 24-bit RGB, '2vuy'
// or 'yuvs'), clipped to the map's bounds and to a mask region, with
// libswscale. Frames that land whole and unmasked inside the map are
// written there directly; the rest go through scratch rows. The drawer keeps
// its scaler and scratch between calls of one geometry, so a sequence of
// equal frames allocates nothing per frame.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "platform/movies/QDOffscreen.h"
#include "platform/movies/Regions.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
struct SwsContext;
}

namespace platform::movies::internal {

struct Picture {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    const uint8_t *planes[4] = {};
    int strides[4] = {};
    int width = 0;
    int height = 0;
    int colorspace = 0; // SWS_CS_* of Y'CbCr pixels
    bool fullRange = false;
};

// The libav format of a pixel map's format code; AV_PIX_FMT_NONE for one
// the drawer cannot write.
AVPixelFormat drawableFormat(OSType pixelFormat);
// The Y'CbCr coefficients (SWS_CS_*) of a description: its 'colr'
// extension's matrix when it names one, else BT.601 below 720 rows and
// BT.709 from 720 on.
int colorspaceOf(ImageDescriptionHandle description);
int colorspaceForRows(int rows);

// How the drawer scales: nearest pixel, or by accuracy (bilinear below
// codecHighQuality, bicubic from it on).
int scaleFlagsFor(CodecQ accuracy);
int nearestScaleFlags();

class PictureDrawer {
  public:
    PictureDrawer() = default;
    PictureDrawer(const PictureDrawer &) = delete;
    PictureDrawer &operator=(const PictureDrawer &) = delete;
    ~PictureDrawer();

    // noErr (also when nothing is visible), paramErr for a destination
    // format the drawer cannot write or a drawn size past 16384 pixels a
    // side, memFullErr.
    OSErr draw(const Picture &picture, const Rect &srcRect, const MatrixRecord &matrix, RgnHandle mask, int scaleFlags,
               const PixMap &destination);

  private:
    bool prepare(const Picture &picture, int width, int height, AVPixelFormat destFormat, int scaleFlags, int destRows);

    SwsContext *m_scaler = nullptr;
    int m_colorKey[4] = {-1, -1, -1, -1};
    std::vector<uint8_t> m_scratch;
};

// An identity matrix.
MatrixRecord identityMatrix();

} // namespace platform::movies::internal
