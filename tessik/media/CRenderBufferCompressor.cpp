#include "tessik/media/CRenderBufferCompressor.h"

namespace tessik {

namespace {

PixMap **pixMapOf(const CRenderBufferRef &buffer) {
    return GetGWorldPixMap(buffer->getGWorldPtr(nullptr, nullptr, 0, false));
}

} // namespace

CRenderBufferCompressor::CRenderBufferCompressor(unsigned long codecType, const CRenderBufferRef &buffer,
                                                 unsigned long quality)
    : CPixMapCompressor(codecType, pixMapOf(buffer), quality), m_renderBuffer(buffer) {}

// The sequence ends before the member lets the buffer go.
CRenderBufferCompressor::~CRenderBufferCompressor() { close(); }

} // namespace tessik
