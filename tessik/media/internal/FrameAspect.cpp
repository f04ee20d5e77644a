#include "tessik/media/internal/FrameAspect.h"

#include "tessik/media/CRenderBufferInfo.h"

namespace tessik::internal {

float pixelAspectOfFrame(const CTolmRect &bounds) {
    // The differences are 16-bit, as the rectangle's coordinates are.
    const int16_t height = int16_t(bounds.bottom - bounds.top);
    const int16_t width = int16_t(bounds.right - bounds.left);
    return CRenderBufferInfo(32, height, width, 0, 0, 0.0f, 1.0f, 0).m_pixelAspect;
}

} // namespace tessik::internal
