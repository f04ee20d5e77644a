// tessik::CRenderBufferCompressor: a CPixMapCompressor over a render
// buffer's graphics world (made on demand, without colour table, device,
// flags or reset), keeping the render buffer alive for its own life; the
// buffer is let go after the sequence has ended. Throws as
// CPixMapCompressor and as CRenderBuffer::getGWorldPtr.
#pragma once

#include "tessik/media/CPixMapCompressor.h"
#include "tessik/media/CRenderBuffer.h"

namespace tessik {

class CRenderBufferCompressor : public CPixMapCompressor {
  public:
    CRenderBufferCompressor(unsigned long codecType, const CRenderBufferRef &buffer, unsigned long quality);
    ~CRenderBufferCompressor() override;

  private:
    CRenderBufferRef m_renderBuffer;
};

} // namespace tessik
