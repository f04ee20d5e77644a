/*
 * Draws frames through one decompression sequence that stays open between calls. decompress
 * compares the pixel description and port with those begin stored: a difference, or a sequence id
 * of 0, leads to begin, which tears everything down and builds it again, while a match leads to
 * update, which adjusts the open sequence. Both paths meet at the frame call, which works from the
 * stored port and description.
 */
#include "tessik/media/CDecompressionSequence.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

namespace {

constexpr CodecFlags kBeginFlags = 0x400;

// Makes port the current graphics world until the scope ends.
class CurrentWorldScope {
  public:
    // Port and device are saved together because SetGWorld replaces the pair.
    explicit CurrentWorldScope(GrafPtr port) {
        GetGWorld(&m_savedPort, &m_savedDevice);
        SetGWorld(port, nullptr);
    }
    CurrentWorldScope(const CurrentWorldScope &) = delete;
    CurrentWorldScope &operator=(const CurrentWorldScope &) = delete;
    ~CurrentWorldScope() { SetGWorld(m_savedPort, m_savedDevice); }

  private:
    CGrafPtr m_savedPort = nullptr;
    GDHandle m_savedDevice = nullptr;
};

Rect toRect(const CTolmRect &r) { return Rect{r.top, r.left, r.bottom, r.right}; }

// A new region holding a copy of mask; null for a null mask.
RgnHandle copyOf(RgnHandle mask) {
    if (mask == nullptr) {
        return nullptr;
    }
    RgnHandle copy = NewRgn();
    CopyRgn(mask, copy);
    return copy;
}

} // namespace

CDecompressionSequence::~CDecompressionSequence() { cleanup(); }

// Only stores the value; the next decompress hands it to the toolkit, through either begin or
// update.
void CDecompressionSequence::setQuality(unsigned long quality) { m_quality = uint32_t(quality); }

void CDecompressionSequence::decompress(const CRenderBufferInfo &info, void *data, GrafPtr port,
                                        const CTolmRect &srcRect, MatrixRecord *matrix, RgnHandle mask) {
    const Rect source = toRect(srcRect);
    if (m_sequence == 0 || info != m_cachedInfo || port != m_port) {
        begin(info, data, port, source, matrix, mask);
    } else {
        update(source, matrix, mask);
    }
    // Entered only after begin or update has succeeded, so a throw from begin happens before the
    // world is switched.
    const CurrentWorldScope current(m_port);
    // Covers the whole buffer, row padding included, whatever the source rectangle: 2560 bytes per
    // row and 480 rows give 1228800.
    const long size = long(m_cachedInfo.m_rowBytes) * long(m_cachedInfo.m_height);
    const OSErr status = DecompressSequenceFrameS(m_sequence, static_cast<Ptr>(data), size, 0, nullptr, nullptr);
    if (status != noErr && status != codecNothingToBlitErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "Failed to decompress, status: %d", int(status));
    }
}

void CDecompressionSequence::begin(const CRenderBufferInfo &info, void *data, GrafPtr port, const Rect &srcRect,
                                   MatrixRecord *matrix, RgnHandle mask) {
    cleanup();
    m_port = port;
    m_cachedInfo = info;
    // This temporary world wraps the caller's pixels only to obtain a pixel map from which the
    // image description can be made. Disposing of it leaves the caller's buffer alone.
    GWorldPtr pixels = nullptr;
    const Rect bounds{0, 0, int16_t(info.m_height), int16_t(info.m_width)};
    NewGWorldFromPtr(&pixels, OSType(info.m_pixelFormat), &bounds, nullptr, nullptr, 0, static_cast<Ptr>(data),
                     info.m_rowBytes);
    MakeImageDescriptionForPixMap(GetGWorldPixMap(pixels), &m_imageDesc);
    DisposeGWorld(pixels);
    if (m_imageDesc != nullptr) {
        info.addTagsToImageDescription(m_imageDesc);
    }
    // Must precede DecompressSequenceBeginS, which is given the private copy and not the caller's
    // region.
    keepMask(mask);
    // A missing description becomes paramErr, so it takes the same failure path as a refused
    // sequence.
    const OSErr status = m_imageDesc == nullptr
                             ? OSErr(paramErr)
                             : DecompressSequenceBeginS(&m_sequence, m_imageDesc, nullptr, 0, m_port, nullptr, &srcRect,
                                                        matrix, 0, m_mask, kBeginFlags, m_quality, bestSpeedCodec);
    if (status != noErr) {
        // The cached description and port already match this request, so only the zero id makes a
        // repeated call begin again.
        m_sequence = 0;
        internal::throwStatus<CException>(kinds::kParam, status, "Failed to create the sequence, status: %d",
                                          int(status));
    }
}

void CDecompressionSequence::update(const Rect &srcRect, MatrixRecord *matrix, RgnHandle mask) {
    SetDSequenceSrcRect(m_sequence, &srcRect);
    SetDSequenceMatrix(m_sequence, matrix);
    SetDSequenceAccuracy(m_sequence, m_quality);
    // The first test catches a mask that appears or disappears; EqualRgn therefore runs only when
    // both regions exist.
    const bool changed = (mask == nullptr) != (m_mask == nullptr) || (mask != nullptr && !EqualRgn(mask, m_mask));
    if (changed) {
        keepMask(mask);
        SetDSequenceMask(m_sequence, m_mask);
    }
}

// The old copy is disposed of before the new one is made, so mask must not be m_mask itself.
void CDecompressionSequence::keepMask(RgnHandle mask) {
    DisposeRgn(m_mask);
    m_mask = copyOf(mask);
}

// The sequence ends before the description and mask it was begun with are disposed of. The cached
// description and port stay, but the zero id keeps them from being reused without a new begin.
void CDecompressionSequence::cleanup() {
    if (m_sequence != 0) {
        CDSequenceEnd(m_sequence);
    }
    if (m_imageDesc != nullptr) {
        DisposeHandle(reinterpret_cast<Handle>(m_imageDesc));
    }
    DisposeRgn(m_mask);
    m_sequence = 0;
    m_imageDesc = nullptr;
    m_mask = nullptr;
}

} // namespace tessik
