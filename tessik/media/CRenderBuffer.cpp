/*
 * Keeps a block of pixels and lays an offscreen graphics world over it for the drawing toolkit.
 * m_alignedPtr points at the first pixel, and the world and the 2-D graphics images work on that
 * same memory without a copy. copyBits and getImageDescription reach the world through
 * getGWorldPtr, which makes or remakes it when m_info no longer fits. setRenderBufferInfo swaps
 * only the description, after requireRoomFor has checked it against the storage.
 */
#include "tessik/media/CRenderBuffer.h"

#include "platform/graphics/CGContext.h"
#include "platform/movies/Movies.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CAutoGWorldLock.h"

#include <cstdint>
#include <cstring>

namespace tessik {

namespace {

// The gamma level asked for pixels of the second Y'CbCr matrix: about 2.2222.
constexpr Fixed kYCbCrGamma = 0x000238E4;

} // namespace

CRenderBufferRef CRenderBuffer::New(const CRenderBufferInfo &info, const CBufferRef &buffer) {
    CRenderBufferRef made(new CRenderBuffer(info, buffer));
    // The check needs m_alignedPtr, so it follows construction, and it covers owned and wrapped
    // storage alike. A throw here lets the new object go through made.
    made->requireRoomFor(made->m_info);
    return made;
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
    // The spare m_alignment bytes leave room to move the first pixel forward. With alignment 32
    // and an address whose remainder is 8, the pointer moves 24 bytes on; the move is at most 31,
    // so the rows still fit.
    m_buffer = CBufferRef(new CBuffer(m_info.m_rowBytes * m_info.m_height + m_info.m_alignment, false));
    auto address = reinterpret_cast<uintptr_t>(m_buffer->getModifiablePtr());
    if (m_info.m_alignment > 0 && address % uintptr_t(m_info.m_alignment) != 0) {
        address += uintptr_t(m_info.m_alignment) - address % uintptr_t(m_info.m_alignment);
    }
    m_alignedPtr = reinterpret_cast<void *>(address);
}

// Runs in the body, while m_buffer still holds the pixels the world points to.
CRenderBuffer::~CRenderBuffer() { disposeWorld(); }

void *CRenderBuffer::getBufferPtr() { return m_alignedPtr; }

void CRenderBuffer::copyBits(GrafPtr port, short mode, const Rect *srcRect, const Rect *dstRect, RgnHandle mask) {
    GWorldPtr world = getGWorldPtr(nullptr, nullptr, 0, false);
    const Rect source = srcRect != nullptr ? *srcRect : (*GetGWorldPixMap(world))->bounds;
    const Rect dest = dstRect != nullptr ? *dstRect : source;
    if (m_info.m_pixelFormat != 32) {
        decompressBits(port, mode, CTolmRect{source.top, source.left, source.bottom, source.right},
                       CTolmRect{dest.top, dest.left, dest.bottom, dest.right}, mask, codecNormalQuality);
        return;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // CopyBits works in the current port, so port is made current for the call and the caller's
    // port and device are put back afterwards. The inner block ends both locks before that switch.
    SetGWorld(port, nullptr);
    {
        const CAutoGWorldLock sourceLock(world);
        const CAutoGWorldLock destLock(port);
        CopyBits(*GetGWorldPixMap(world), *GetGWorldPixMap(port), &source, &dest, mode, mask);
    }
    SetGWorld(savedPort, savedDevice);
}

void CRenderBuffer::decompressBits(GrafPtr port, short /*mode*/, const CTolmRect &srcRect, const CTolmRect &dstRect,
                                   RgnHandle mask, unsigned long accuracy) {
    if (m_decompressRef.isNull()) {
        m_decompressRef = new CDecompressionSequence();
    }
    m_decompressRef->setQuality(accuracy);
    const Rect source{srcRect.top, srcRect.left, srcRect.bottom, srcRect.right};
    const Rect dest{dstRect.top, dstRect.left, dstRect.bottom, dstRect.right};
    MatrixRecord matrix{};
    RectMatrix(&matrix, &source, &dest);
    m_decompressRef->decompress(m_info, m_alignedPtr, port, srcRect, &matrix, mask);
}

ImageDescriptionHandle CRenderBuffer::getImageDescription() {
    ImageDescriptionHandle hDesc = nullptr;
    MakeImageDescriptionForPixMap(GetGWorldPixMap(getGWorldPtr(nullptr, nullptr, 0, false)), &hDesc);
    throwIfNull(hDesc, "hDesc");
    // The handle is not yet the caller's, so a throw while tagging must dispose of it here.
    try {
        m_info.addTagsToImageDescription(hDesc);
    } catch (...) {
        DisposeHandle(reinterpret_cast<Handle>(hDesc));
        throw;
    }
    return hDesc;
}

void CRenderBuffer::copyFromUsingCG(CRenderBuffer &src, const Rect *srcRect, bool interpolate, bool skipAlpha) {
    throwIfNull(srcRect, "srcRect");
    if (CRenderBufferInfo::getBitsPerPixel(m_info.m_pixelFormat) != 32 ||
        src.m_info.m_pixelFormat != m_info.m_pixelFormat) {
        return;
    }
    CGImageRef image = src.makeCGImage(interpolate, skipAlpha);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef currentContext =
        CGBitmapContextCreate(m_alignedPtr, size_t(m_info.m_width), size_t(m_info.m_height), 8,
                              size_t(m_info.m_rowBytes), space, kCGImageAlphaPremultipliedFirst);
    CGColorSpaceRelease(space);
    if (currentContext == nullptr) {
        CGImageRelease(image);
        throwIfNull(currentContext, "currentContext");
    }
    const float width = float(srcRect->right - srcRect->left);
    const float height = float(srcRect->bottom - srcRect->top);
    // The scale is set first, so the shift after it counts in source pixels. The context's y axis
    // points up, so the rectangle's bottom edge lies at source height minus bottom, and the shift
    // brings it to 0. For a source 100 high, a srcRect of left 10, top 20, right 90, bottom 60 and
    // a buffer of 160 x 80, the shift is -10 and -40 and both factors are 2.
    CGContextScaleCTM(currentContext, float(m_info.m_width) / width, float(m_info.m_height) / height);
    CGContextTranslateCTM(currentContext, -srcRect->left, srcRect->bottom - src.m_info.m_height);
    CGContextSetShouldAntialias(currentContext, interpolate);
    CGContextDrawImage(currentContext, CGRectMake(0, 0, src.m_info.m_width, src.m_info.m_height), image);
    CGContextRelease(currentContext);
    CGImageRelease(image);
}

void CRenderBuffer::copyFrom(CRenderBuffer &src) {
    if (src.m_info == m_info) {
        std::memcpy(m_alignedPtr, src.m_alignedPtr, size_t(src.m_info.m_rowBytes) * size_t(src.m_info.m_height));
    }
}

CGImageRef CRenderBuffer::makeCGImage(bool interpolate, bool skipAlpha) {
    const size_t size = size_t(m_info.m_rowBytes) * size_t(m_info.m_height);
    // The provider gets no release callback, so it does not own the pixels. The image keeps its
    // own references to provider and colour space, so both can be released below.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, m_alignedPtr, size, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(size_t(m_info.m_width), size_t(m_info.m_height), 8, 32, size_t(m_info.m_rowBytes),
                                     space, skipAlpha ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaFirst, provider,
                                     nullptr, interpolate, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

bool CRenderBuffer::setRenderBufferInfo(const CRenderBufferInfo &info) {
    if (info == m_info) {
        return false;
    }
    // The world is left alone here; the next getGWorldPtr sees a changed format, size or row bytes
    // through worldMatchesInfo and remakes it.
    requireRoomFor(info);
    m_info = info;
    return true;
}

GWorldPtr CRenderBuffer::getGWorldPtr(CTabHandle colorTable, GDHandle device, unsigned long flags, bool reset) {
    throwIfNull(this, "this");
    // colorTable, device and flags count only when a world is made; a matching world is handed
    // back whatever they are. Remaking disposes of the old world, so a pointer kept from an
    // earlier call goes stale.
    if (m_gWorldPtr != nullptr && (reset || !worldMatchesInfo())) {
        disposeWorld();
    }
    if (m_gWorldPtr == nullptr) {
        const Rect bounds{0, 0, SInt16(m_info.m_height), SInt16(m_info.m_width)};
        const OSErr status = NewGWorldFromPtr(&m_gWorldPtr, OSType(m_info.m_pixelFormat), &bounds, colorTable, device,
                                              GWorldFlags(flags), static_cast<Ptr>(m_alignedPtr), m_info.m_rowBytes);
        if (status != noErr) {
            m_gWorldPtr = nullptr;
            CParamException(CException::kParamError, "Status from KestoNewGWorldFromPtr: %d", int(status)).Throw();
        }
        throwIfNull(m_gWorldPtr, "m_gWorldPtr");
        if (m_info.m_ycbcrMatrix == 2) {
            (*GetGWorldPixMap(m_gWorldPtr))->gammaLevel = kYCbCrGamma;
        }
    }
    return m_gWorldPtr;
}

bool CRenderBuffer::worldMatchesInfo() const {
    const PixMap &pixels = **GetGWorldPixMap(m_gWorldPtr);
    // A zero pixelFormat means the depth in pixelSize is the format, so a 32-deep map compares as
    // 32.
    const int32_t format = pixels.pixelFormat != 0 ? int32_t(pixels.pixelFormat) : pixels.pixelSize;
    return pixels.rowBytes == m_info.m_rowBytes && format == m_info.m_pixelFormat && pixels.bounds.top == 0 &&
           pixels.bounds.left == 0 && pixels.bounds.bottom == m_info.m_height && pixels.bounds.right == m_info.m_width;
}

void CRenderBuffer::requireRoomFor(const CRenderBufferInfo &info) const {
    const char *first = static_cast<const char *>(m_alignedPtr);
    // Bytes skipped for alignment do not count as room: 1228832 bytes with the first pixel 24 in
    // leave 1228808, enough for 480 rows of 2560 (1228800). The 64-bit products keep large figures
    // from wrapping to a small need.
    const int64_t room = int64_t(m_buffer->getCapacity()) - (first - m_buffer->getBufferPtr());
    const int64_t needed = int64_t(info.m_rowBytes) * int64_t(info.m_height);
    // The signs are tested apart, since two negative figures would multiply to a plausible
    // positive need.
    if (info.m_rowBytes < 0 || info.m_height < 0 || needed > room) {
        internal::throwFailure<CParamException>(kinds::kParam, "render buffer storage of %lld bytes is below %lld",
                                                (long long)room, (long long)needed);
    }
}

void CRenderBuffer::disposeWorld() {
    // The sequence goes before the world; the cleared pointer tells getGWorldPtr to make a new
    // one.
    m_decompressRef = nullptr;
    DisposeGWorld(m_gWorldPtr);
    m_gWorldPtr = nullptr;
}

} // namespace tessik
