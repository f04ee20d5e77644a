// tessik::CRenderBuffer: a block of pixels described by a CRenderBufferInfo,
// with an offscreen graphics world over them made on demand. Held through
// CRenderBufferRef.
//
// New(info, buffer) wraps the caller's storage unchanged when buffer is not
// null; otherwise the render buffer owns rowBytes x height + alignment bytes
// (not zero-filled) and its first pixel is aligned to the alignment.
// New(format, height, width, rowBytes) fills in the other figures by the
// rules of CRenderBufferInfo. Caller storage must hold rowBytes x height
// bytes, else New throws CParamException "render buffer storage of %lld
// bytes is below %lld" (rows x height). getGWorldPtr makes the graphics world, or
// remakes it when reset is asked or the description no longer matches it; a
// toolkit refusal throws CException of type 1 with the status. The world is
// disposed of with the render buffer.
//
// setRenderBufferInfo answers false for an equal description and true once
// it took a new one; a description needing more bytes than the storage
// holds from the first pixel on throws the same CParamException and leaves
// the old one. copyFrom copies the pixels of a buffer of an equal
// description and does nothing otherwise. makeCGImage returns a 2-D
// graphics image over the pixels (alpha first, or the first byte ignored
// when skipAlpha), which the caller releases before the buffer goes.
// copyFromUsingCG scales the top-down rectangle srcRect of src onto the
// whole of this buffer when both hold the same 32-bit format (else it does
// nothing): bilinear when interpolate, else nearest; a null srcRect throws
// CNullPointerException "Error: srcRect is null!", a bitmap context that
// cannot be made "Error: currentContext is null!".
//
// copyBits draws srcRect of the pixels (null: all of them) onto dstRect of
// port (null: the same rectangle), clipped to mask (port coordinates):
// 32-bit pixels by CopyBits, any other format through decompressBits at
// accuracy 512. decompressBits draws srcRect onto dstRect of port through
// the buffer's decompression sequence (CDecompressionSequence, made on
// first use and released with the graphics world); mode is not used.
// getImageDescription answers a new image description of the pixels,
// tagged by the info, which the caller disposes of ("Error: hDesc is
// null!" when none can be made).
#pragma once

#include "platform/graphics/CGImage.h"
#include "platform/movies/QDOffscreen.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/media/CDecompressionSequence.h"
#include "tessik/media/CRenderBufferInfo.h"
#include "tessik/media/CTolmRect.h"

namespace tessik {

class CRenderBufferRef;

class CRenderBuffer : public CSharedObject {
  public:
    static CRenderBufferRef New(const CRenderBufferInfo &info, const CBufferRef &buffer);
    static CRenderBufferRef New(int pixelFormat, int height, int width, int rowBytes);
    CRenderBuffer(const CRenderBuffer &) = delete;
    CRenderBuffer &operator=(const CRenderBuffer &) = delete;
    ~CRenderBuffer() override;

    virtual void *getBufferPtr();
    virtual void copyBits(GrafPtr port, short mode, const Rect *srcRect, const Rect *dstRect, RgnHandle mask);
    virtual void copyFromUsingCG(CRenderBuffer &src, const Rect *srcRect, bool interpolate, bool skipAlpha);
    virtual void copyFrom(CRenderBuffer &src);
    virtual void decompressBits(GrafPtr port, short mode, const CTolmRect &srcRect, const CTolmRect &dstRect,
                                RgnHandle mask, unsigned long accuracy);
    virtual GWorldPtr getGWorldPtr(CTabHandle colorTable, GDHandle device, unsigned long flags, bool reset);
    virtual ImageDescriptionHandle getImageDescription();

    CGImageRef makeCGImage(bool interpolate, bool skipAlpha);
    bool setRenderBufferInfo(const CRenderBufferInfo &info);

    const CRenderBufferInfo &getInfo() const { return m_info; }

  protected:
    CRenderBuffer(const CRenderBufferInfo &info, const CBufferRef &buffer);

  private:
    bool worldMatchesInfo() const;
    // Throws unless the storage holds info's rows from the first pixel on.
    void requireRoomFor(const CRenderBufferInfo &info) const;
    void disposeWorld();

    CBufferRef m_buffer;
    CRenderBufferInfo m_info;
    GWorldPtr m_gWorldPtr = nullptr;
    void *m_alignedPtr = nullptr;
    int32_t m_externalBuffer = 0;
    CDecompressionSequenceRef m_decompressRef;
};

class CRenderBufferRef : public CSharedObjectRef<CRenderBuffer> {
  public:
    using CSharedObjectRef<CRenderBuffer>::CSharedObjectRef;
    CRenderBufferRef(const CSharedObjectRef<CRenderBuffer> &other) : CSharedObjectRef<CRenderBuffer>(other) {} // NOLINT
};

} // namespace tessik
