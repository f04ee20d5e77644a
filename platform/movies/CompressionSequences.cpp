/*
 * Compresses a run of equally sized images through one encoder that lives as long as its sequence.
 * CompressSequenceBegin picks the depth, makes the encoder, fills the caller's image description
 * and registers the sequence under an id. CompressSequenceFrame finds it by that id and encodes
 * one frame into the caller's buffer, updating the same description. GetMaxCompressionSize applies
 * the same rectangle and depth rules, so its answer fits a sequence begun with the same arguments.
 */
#include "platform/movies/ImageCompression.h"

#include "platform/movies/Components.h"
#include "platform/movies/internal/Codecs.h"
#include "platform/movies/internal/ImageEncoders.h"
#include "platform/movies/internal/ImageSequences.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using platform::movies::internal::ImageEncoder;

// The rectangle asked for, or the pixel map's bounds.
Rect rectangleOf(const PixMap &pixels, const Rect *srcRect) { return srcRect != nullptr ? *srcRect : pixels.bounds; }

// Inverted rectangles count as empty too, so the widths and heights computed after this check are
// at least 1.
bool isEmpty(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }

// The depth a codec type compresses at by default: raw pixels keep the
// source's depth.
SInt16 depthFor(OSType cType, SInt16 colorDepth, const PixMap &pixels) {
    // An explicit depth wins. Otherwise only a 24-bit source compressed as raw stays at 24; a
    // 16-bit raw source, like every other codec type, gets 32.
    if (colorDepth != 0) {
        return colorDepth;
    }
    return cType == 0x72617720 /* 'raw ' */ && pixels.pixelSize == 24 ? SInt16(24) : SInt16(32);
}

class CompressionSequence : public platform::movies::internal::ImageSequenceObject {
  public:
    // Takes over the encoder but only borrows desc: each successful frame writes to that handle,
    // so the caller must keep it alive while frames are compressed.
    CompressionSequence(std::unique_ptr<ImageEncoder> encoder, ImageDescriptionHandle desc, const Rect &rect)
        : m_encoder(std::move(encoder)), m_desc(desc), m_rect(rect) {}

    OSErr frame(PixMapHandle src, const Rect *srcRect, Ptr data, long *dataSize) {
        const Rect rect = rectangleOf(**src, srcRect);
        // Only the size must match the one given at the start; the position may move. A sequence
        // begun on 0 to 320 across accepts 10 to 330, but not 10 to 320.
        if (rect.right - rect.left != m_rect.right - m_rect.left ||
            rect.bottom - rect.top != m_rect.bottom - m_rect.top) {
            return paramErr;
        }
        size_t size = 0;
        // On entry *dataSize is the room in the buffer. A negative value is raised to 0, since
        // converted to size_t it would look like a huge buffer.
        const OSErr status = m_encoder->encode(**src, rect.left, rect.top, reinterpret_cast<uint8_t *>(data),
                                               size_t(std::max(*dataSize, 0L)), size);
        // The encoder's size is also handed back when the buffer was too small; after any other
        // error *dataSize keeps the caller's value.
        if (status == noErr || status == codecSizeErr) {
            *dataSize = long(size);
        }
        // The description changes only on success, so after a failure it still holds the size of
        // the last good frame.
        if (status == noErr) {
            (*m_desc)->dataSize = SInt32(size);
        }
        return status;
    }

  private:
    std::unique_ptr<ImageEncoder> m_encoder;
    ImageDescriptionHandle m_desc;
    Rect m_rect;
};

} // namespace

OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, SInt16 colorDepth, CodecQ /*quality*/,
                            CodecType cType, CompressorComponent /*codec*/, long *size) {
    if (src == nullptr || *src == nullptr || size == nullptr) {
        return paramErr;
    }
    const Rect rect = rectangleOf(**src, srcRect);
    if (isEmpty(rect)) {
        return paramErr;
    }
    return platform::movies::internal::maxCompressedSize(cType, depthFor(cType, colorDepth, **src),
                                                         rect.right - rect.left, rect.bottom - rect.top, *size);
}

OSErr CompressSequenceBegin(ImageSequence *seqID, PixMapHandle src, PixMapHandle /*prev*/, const Rect *srcRect,
                            const Rect * /*prevRect*/, SInt16 colorDepth, CodecType cType,
                            CompressorComponent /*codec*/, CodecQ spatialQuality, CodecQ temporalQuality,
                            long /*keyFrameRate*/, CTabHandle /*ctab*/, CodecFlags /*flags*/,
                            ImageDescriptionHandle desc) {
    if (seqID == nullptr || src == nullptr || *src == nullptr || desc == nullptr) {
        return paramErr;
    }
    *seqID = 0;
    const Rect rect = rectangleOf(**src, srcRect);
    if (isEmpty(rect)) {
        return paramErr;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    std::unique_ptr<ImageEncoder> encoder;
    // The encoder comes first because the description records the depth it reports, not the one
    // asked for.
    if (const OSErr status =
            ImageEncoder::make(cType, depthFor(cType, colorDepth, **src), spatialQuality, width, height, encoder);
        status != noErr) {
        return status;
    }
    ImageDescription description =
        platform::movies::internal::imageDescriptionOf(cType, width, height, encoder->depth());
    description.spatialQuality = spatialQuality;
    description.temporalQuality = temporalQuality;
    const auto handle = reinterpret_cast<Handle>(desc);
    SetHandleSize(handle, sizeof description);
    // MemError tells about the latest memory call, so it is read right after the resize. On
    // failure *seqID stays 0 and the encoder is freed on return.
    if (const OSErr status = MemError(); status != noErr) {
        return status;
    }
    // The handle is dereferenced only now, because resizing may have moved its block.
    std::memcpy(*handle, &description, sizeof description);
    *seqID =
        platform::movies::internal::addSequence(std::make_unique<CompressionSequence>(std::move(encoder), desc, rect));
    return noErr;
}

OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, CodecFlags /*flags*/, Ptr data,
                            long *dataSize, UInt8 *similarity, ICMCompletionProcRecordPtr /*asyncCompletionProc*/) {
    auto *sequence = platform::movies::internal::findSequenceOf<CompressionSequence>(seqID);
    // The id is looked up as a compression sequence; without one there is no encoder to use, so
    // the answer is paramErr.
    if (sequence == nullptr || src == nullptr || *src == nullptr || data == nullptr || dataSize == nullptr) {
        return paramErr;
    }
    // Frames are not compared with earlier ones, so the similarity reported is 0 whatever the
    // images hold.
    if (similarity != nullptr) {
        *similarity = 0;
    }
    return sequence->frame(src, srcRect, data, dataSize);
}
