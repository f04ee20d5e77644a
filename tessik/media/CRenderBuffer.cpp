#include "tessik/media/CRenderBuffer.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cstdint>

namespace tessik {

namespace {

// The gamma level asked for pixels of the second Y'CbCr matrix: about 2.2222.
constexpr Fixed kYCbCrGamma = 0x000238E4;

} // namespace

CRenderBufferRef CRenderBuffer::New(const CRenderBufferInfo &info, const CBufferRef &buffer) {
    return CRenderBufferRef(new CRenderBuffer(info, buffer));
}

CRenderBufferRef CRenderBuffer::New(int pixelFormat, int height, int width, int rowBytes) {
    return New(CRenderBufferInfo(pixelFormat, height, width, rowBytes, 0, 0.0F, 1.0F, 0), CBufferRef());
}

CRenderBuffer::CRenderBuffer(const CRenderBufferInfo &info, const CBufferRef &buffer) : m_info(info) {
    if (!buffer.isNull()) {
        m_buffer = buffer;
        m_externalBuffer = 1;
        m_alignedPtr = m_buffer->getModifiablePtr();
        return;
    }
    m_buffer = CBufferRef(new CBuffer(m_info.m_rowBytes * m_info.m_height + m_info.m_alignment, false));
    auto address = reinterpret_cast<uintptr_t>(m_buffer->getModifiablePtr());
    if (m_info.m_alignment > 0 && address % uintptr_t(m_info.m_alignment) != 0) {
        address += uintptr_t(m_info.m_alignment) - address % uintptr_t(m_info.m_alignment);
    }
    m_alignedPtr = reinterpret_cast<void *>(address);
}

CRenderBuffer::~CRenderBuffer() { disposeWorld(); }

void *CRenderBuffer::getBufferPtr() { return m_alignedPtr; }

GWorldPtr CRenderBuffer::getGWorldPtr(CTabHandle colorTable, GDHandle device, unsigned long flags, bool reset) {
    throwIfNull(this, "this");
    if (m_gWorldPtr != nullptr && (reset || !worldMatchesInfo())) {
        disposeWorld();
    }
    if (m_gWorldPtr == nullptr) {
        const Rect bounds{0, 0, SInt16(m_info.m_height), SInt16(m_info.m_width)};
        const OSErr status = NewGWorldFromPtr(&m_gWorldPtr, OSType(m_info.m_pixelFormat), &bounds, colorTable, device,
                                              GWorldFlags(flags), static_cast<Ptr>(m_alignedPtr), m_info.m_rowBytes);
        if (status != noErr) {
            m_gWorldPtr = nullptr;
            internal::throwStatus<CException>(kinds::kParam, status, "NewGWorldFromPtr failed: %d", status);
        }
        if (m_info.m_ycbcrMatrix == 2) {
            (*GetGWorldPixMap(m_gWorldPtr))->gammaLevel = kYCbCrGamma;
        }
    }
    return m_gWorldPtr;
}

bool CRenderBuffer::worldMatchesInfo() const {
    const PixMap &pixels = **GetGWorldPixMap(m_gWorldPtr);
    const int32_t format = pixels.pixelFormat != 0 ? int32_t(pixels.pixelFormat) : pixels.pixelSize;
    return pixels.rowBytes == m_info.m_rowBytes && format == m_info.m_pixelFormat && pixels.bounds.top == 0 &&
           pixels.bounds.left == 0 && pixels.bounds.bottom == m_info.m_height && pixels.bounds.right == m_info.m_width;
}

void CRenderBuffer::disposeWorld() {
    DisposeGWorld(m_gWorldPtr);
    m_gWorldPtr = nullptr;
}

} // namespace tessik
