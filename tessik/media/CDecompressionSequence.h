// tessik::CDecompressionSequence: one movie-toolkit decompression sequence
// kept open between frames, held by a render buffer through
// CDecompressionSequenceRef.
//
// decompress draws one frame of pixels described by info (at data, rows
// info.m_rowBytes apart) into port. The sequence is begun on the first call
// and begun anew whenever info or port differ from the last ones; otherwise
// only its source rectangle, matrix, accuracy (setQuality, 512 until set)
// and, when it changed, its mask are updated. The sequence keeps its own
// copy of the mask. The frame is drawn with port as the current graphics
// world, which is put back afterwards, also when decompress throws.
// Failures throw CException of type 1 with the toolkit's status as error:
// "error: Failed to create the sequence, status: %d" (the sequence is left
// closed, so the next call begins again) and "error: Failed to decompress,
// status: %d"; nothing to draw (codecNothingToBlitErr) is no failure.
// cleanup ends the sequence and drops the description and the mask copy;
// the destructor calls it. One thread at a time.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/media/CRenderBufferInfo.h"
#include "tessik/media/CTolmRect.h"

#include <cstdint>

namespace tessik {

class CDecompressionSequence : public CSharedObject {
  public:
    CDecompressionSequence() = default;
    CDecompressionSequence(const CDecompressionSequence &) = delete;
    CDecompressionSequence &operator=(const CDecompressionSequence &) = delete;
    ~CDecompressionSequence() override;

    void setQuality(unsigned long quality);
    void decompress(const CRenderBufferInfo &info, void *data, GrafPtr port, const CTolmRect &srcRect,
                    MatrixRecord *matrix, RgnHandle mask);
    void cleanup();

  private:
    void begin(const CRenderBufferInfo &info, void *data, GrafPtr port, const Rect &srcRect, MatrixRecord *matrix,
               RgnHandle mask);
    void update(const Rect &srcRect, MatrixRecord *matrix, RgnHandle mask);
    void keepMask(RgnHandle mask);

    CRenderBufferInfo m_cachedInfo;
    ImageSequence m_sequence = 0;
    ImageDescriptionHandle m_imageDesc = nullptr;
    GrafPtr m_port = nullptr;
    uint32_t m_quality = codecNormalQuality;
    RgnHandle m_mask = nullptr;
};

class CDecompressionSequenceRef : public CSharedObjectRef<CDecompressionSequence> {
  public:
    using CSharedObjectRef<CDecompressionSequence>::CSharedObjectRef;
};

} // namespace tessik
