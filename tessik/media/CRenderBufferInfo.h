// tessik::CRenderBufferInfo: the description of a render buffer's pixels:
// pixel format (a classic depth, 33-40 for gray, or a four-character code),
// height, width, bytes per row, row alignment, pixel aspect, a second factor
// that is only carried along, and the Y'CbCr matrix (0 unspecified, 1
// standard definition, 2 ITU-R BT.709).
//
// The full constructor fills in what is left at zero: alignment 32; row
// bytes from the width and getBitsPerPixel, rounded up to the alignment;
// the pixel aspect of the standard frame sizes (1.0 for any other); the
// matrix of the Y'CbCr formats ('2vuy', 'r408', 'r4fl', 'v408', 'y420'): 2
// for HD heights, else 1. Values given stay as they are; construction never
// fails. Every constructor first makes the 128-bit float RGBA format 'r4fl'
// known to the movie toolkit, once per process.
//
// addTagsToImageDescription marks an 'r4fl' description with the vendor
// 'Zovk' and adds a 'colr' "nclc" extension (BT.709 primaries, transfer and
// matrix) under matrix 2. A null description throws CNullPointerException
// "Error: description is null!", one shorter than its header
// CParamException "image description too short: %ld bytes"; a refused
// extension throws CParamException with the toolkit's status as error and
// "error: Failed to set 709 image description extension: %d". An info is a
// plain value.
#pragma once

#include "platform/movies/ImageCompression.h"

#include <atomic>
#include <cstdint>

namespace tessik {

class CRenderBufferInfo {
  public:
    // Every integer 0, pixel aspect 0.0, second factor 1.0; no defaults.
    CRenderBufferInfo();
    CRenderBufferInfo(int32_t pixelFormat, int32_t height, int32_t width, int32_t rowBytes, int32_t alignment,
                      float pixelAspect, float extraFactor, int32_t ycbcrMatrix);
    CRenderBufferInfo(const CRenderBufferInfo &other);
    CRenderBufferInfo &operator=(const CRenderBufferInfo &other);
    virtual ~CRenderBufferInfo();

    // A height of 1080 or 720.
    bool isHD() const;
    // All eight fields equal, the factors compared as floats.
    bool operator==(const CRenderBufferInfo &other) const;
    bool operator!=(const CRenderBufferInfo &other) const { return !(*this == other); }

    // 32 for formats it does not know.
    static int getBitsPerPixel(int32_t pixelFormat);
    static void RegisterFormatsWithKesto();
    void addTagsToImageDescription(ImageDescription **description) const;

    int32_t m_pixelFormat;
    int32_t m_height;
    int32_t m_width;
    int32_t m_rowBytes;
    int32_t m_alignment;
    float m_pixelAspect;
    float m_extraFactor;
    int32_t m_ycbcrMatrix;

    static std::atomic<bool> m_registeredFormatsWithKesto;

  private:
    void fillDefaults();
};

} // namespace tessik
