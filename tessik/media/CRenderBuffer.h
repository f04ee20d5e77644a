// tessik::CRenderBuffer: a block of pixels described by a CRenderBufferInfo,
// with an offscreen graphics world over them made on demand. Held through
// CRenderBufferRef.
//
// New(info, buffer) wraps the caller's storage unchanged when buffer is not
// null; otherwise the render buffer owns rowBytes x height + alignment bytes
// (not zero-filled) and its first pixel is aligned to the alignment.
// New(format, height, width, rowBytes) fills in the other figures by the
// rules of CRenderBufferInfo. getGWorldPtr makes the graphics world, or
// remakes it when reset is asked or the description no longer matches it; a
// toolkit refusal throws CException of type 1 with the status. The world is
// disposed of with the render buffer.
#pragma once

#include "platform/movies/QDOffscreen.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/media/CRenderBufferInfo.h"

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
    virtual GWorldPtr getGWorldPtr(CTabHandle colorTable, GDHandle device, unsigned long flags, bool reset);

    const CRenderBufferInfo &getInfo() const { return m_info; }

  protected:
    CRenderBuffer(const CRenderBufferInfo &info, const CBufferRef &buffer);

  private:
    bool worldMatchesInfo() const;
    void disposeWorld();

    CBufferRef m_buffer;
    CRenderBufferInfo m_info;
    GWorldPtr m_gWorldPtr = nullptr;
    void *m_alignedPtr = nullptr;
    int32_t m_externalBuffer = 0;
};

class CRenderBufferRef : public CSharedObjectRef<CRenderBuffer> {
  public:
    using CSharedObjectRef<CRenderBuffer>::CSharedObjectRef;
    CRenderBufferRef(const CSharedObjectRef<CRenderBuffer> &other) : CSharedObjectRef<CRenderBuffer>(other) {} // NOLINT
};

} // namespace tessik
