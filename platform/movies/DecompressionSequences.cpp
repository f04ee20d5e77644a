/*
 * Decodes frames of one description through an 'imdc' codec and puts them on a port. Beginning a
 * sequence copies the description, fills one CodecDecompressParams record and offers it to codecs
 * until one accepts. That record then travels with each frame, so the setters work by changing it
 * between frames. A codec with codecCanTransform draws on the port itself; another writes a whole
 * frame into the port's memory or into scratch, from which PictureDrawer scales and clips it. The
 * public functions find a sequence by its identifier and forward to it.
 */
#include "platform/movies/ComponentCalls.h"
#include "platform/movies/ImageCodec.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/internal/ImageSequences.h"
#include "platform/movies/internal/PixelDrawing.h"
#include "platform/movies/internal/Refusal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <vector>

namespace {

using platform::movies::internal::drawableFormat;
using platform::movies::internal::PictureDrawer;

// Owns the open codec instance and its copies of the description and mask, so it cannot be copied:
// two owners would release them twice. begin has to succeed before frame or flush is called, since
// both send requests to m_codec without testing it.
class Sequence : public platform::movies::internal::ImageSequenceObject {
  public:
    Sequence() = default;
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;
    ~Sequence() override {
        // m_codec is still null when begin found no codec. An open codec is closed first, while
        // the description and mask it was shown through m_params still exist.
        if (m_codec != nullptr) {
            CloseComponent(m_codec);
        }
        DisposeHandle(reinterpret_cast<Handle>(m_params.imageDescription));
        DisposeRgn(m_params.maskRegion);
    }

    OSErr begin(ImageDescriptionHandle desc, CGrafPtr port, const Rect *srcRect, const MatrixRecord *matrix,
                RgnHandle mask, CodecQ accuracy, DecompressorComponent codec);
    OSErr frame(Ptr data, long dataSize, CodecFlags inFlags, const ICMFrameTimeRecord *frameTime);
    void setSrcRect(const Rect *srcRect);
    // Copied by value, so the caller's matrix may change or go away afterwards.
    void setMatrix(const MatrixRecord *matrix) {
        m_params.matrix = matrix != nullptr ? *matrix : platform::movies::internal::identityMatrix();
    }
    void setAccuracy(CodecQ accuracy) { m_params.accuracy = accuracy; }
    OSErr setMask(RgnHandle mask);
    // m_frameTime is left alone, so the stamp of the last frame can still be read after a flush.
    void flush() { CallComponentRequest(m_codec, kImageCodecFlushSelect); }
    TimeValue64 frameTime() const { return m_frameTime; }

  private:
    bool tryCodec(Component component);
    // Readies dstPixMap for a codec that writes whole frames: true when it
    // points into the port itself.
    bool prepareWholeFrame(CodecFlags inFlags);

    // Set by tryCodec once a codec has accepted the sequence.
    ComponentInstance m_codec = nullptr;
    // Passed by address with each request, so what pre-decompress stored in capabilities and
    // wantedPixelFormat is still there for the frames.
    CodecDecompressParams m_params{};
    PictureDrawer m_drawer;
    // Kept between frames so that its storage is reused.
    std::vector<uint8_t> m_scratch;
    // -1 until a frame call succeeds, and again after one that fails.
    TimeValue64 m_frameTime = -1;
};

// A map without a format code is known by its depth: pixelFormat 0 with pixelSize 32 gives 32,
// which equals wantedFormat's default, so the two can be compared.
OSType formatOf(const PixMap &pixels) {
    return pixels.pixelFormat != 0 ? pixels.pixelFormat : OSType(pixels.pixelSize);
}

OSType wantedFormat(const CodecDecompressParams &params) {
    return params.wantedPixelFormat != 0 ? params.wantedPixelFormat : 32;
}

// Takes the description first because setSrcRect reads the copy when srcRect is null, and fills
// the record before any codec sees it. A failure part way needs no clean-up here: the destructor
// frees what was already taken.
OSErr Sequence::begin(ImageDescriptionHandle desc, CGrafPtr port, const Rect *srcRect, const MatrixRecord *matrix,
                      RgnHandle mask, CodecQ accuracy, DecompressorComponent codec) {
    Handle copy = nullptr;
    const auto handle = reinterpret_cast<Handle>(desc);
    // The whole handle is copied, extension atoms included, so the codec can read them after the
    // caller disposes of its own.
    if (const OSErr status = PtrToHand(*handle, &copy, GetHandleSize(handle)); status != noErr) {
        return status;
    }
    m_params.imageDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
    m_params.port = port;
    m_params.accuracy = accuracy;
    m_params.frameTime = -1;
    setSrcRect(srcRect);
    setMatrix(matrix);
    if (const OSErr status = setMask(mask); status != noErr) {
        return status;
    }
    // anyCodec is null and bestSpeedCodec is the pointer value -1; neither is a component to open,
    // so both lead to the search by type below.
    if (codec != anyCodec && codec != bestSpeedCodec) {
        return tryCodec(codec) ? OSErr(noErr) : noCodecErr;
    }
    // The zeros leave manufacturer and flags open; the type and the frames' cType are what has to
    // match.
    ComponentDescription looking{decompressorComponentType, (*desc)->cType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(c, &looking)) {
        if (tryCodec(c)) {
            return noErr;
        }
    }
    return noCodecErr;
}

// Keeps the instance only if the codec accepts the sequence and its output can be used: it draws
// by itself, or it writes a format that drawableFormat can map. A refused instance is closed at
// once and m_codec stays null for the next candidate.
bool Sequence::tryCodec(Component component) {
    ComponentInstance instance = OpenComponent(component);
    if (instance == nullptr) {
        return false;
    }
    CodecInfo info{};
    CallComponentRequest(instance, kImageCodecGetCodecInfoSelect, &info);
    m_params.dstPixMap = **GetGWorldPixMap(m_params.port);
    // Cleared for each candidate, since a codec refused earlier may have left its own answers in
    // the shared record.
    m_params.capabilities = 0;
    m_params.wantedPixelFormat = 0;
    const bool usable =
        CallComponentRequest(instance, kImageCodecPreDecompressSelect, &m_params) == noErr &&
        ((m_params.capabilities & codecCanTransform) != 0 || drawableFormat(wantedFormat(m_params)) != AV_PIX_FMT_NONE);
    if (!usable) {
        CloseComponent(instance);
        return false;
    }
    m_codec = instance;
    return true;
}

// Needs the copied description in place. A Rect runs top, left, bottom, right, so a frame 720 wide
// and 480 high defaults to {0, 0, 480, 720}.
void Sequence::setSrcRect(const Rect *srcRect) {
    const ImageDescription &description = **m_params.imageDescription;
    m_params.srcRect = srcRect != nullptr ? *srcRect : Rect{0, 0, description.height, description.width};
}

OSErr Sequence::setMask(RgnHandle mask) {
    DisposeRgn(m_params.maskRegion);
    // Cleared before anything can fail, so that neither a later frame nor the destructor meets the
    // disposed region.
    m_params.maskRegion = nullptr;
    if (mask == nullptr) {
        return noErr;
    }
    m_params.maskRegion = NewRgn();
    if (m_params.maskRegion == nullptr) {
        return memFullErr;
    }
    CopyRgn(mask, m_params.maskRegion);
    return noErr;
}

// Chooses the destination anew for each frame, because the flags, rectangle, matrix, mask and port
// may have changed since the last one.
bool Sequence::prepareWholeFrame(CodecFlags inFlags) {
    const ImageDescription &description = **m_params.imageDescription;
    const PixMap port = **GetGWorldPixMap(m_params.port);
    const OSType format = wantedFormat(m_params);
    // tryCodec has already turned down formats that drawableFormat cannot map, so there is a real
    // format to look up.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(drawableFormat(format));
    const int pixelBytes = av_get_padded_bits_per_pixel(desc) / 8;
    // How many neighbouring pixels share chroma: 1 << 1 = 2 for 4:2:2 formats, 1 for RGB. A frame
    // written directly has to start on such a group, or its chroma would fall on the wrong
    // samples.
    const int grid = 1 << desc->log2_chroma_w;
    const auto &m = m_params.matrix.matrix;
    // The translation is 16.16 fixed point, so 0x00280000 becomes 40. The fraction dropped here is
    // tested in unscaled.
    const int left = m[2][0] >> 16;
    const int top = m[2][1] >> 16;
    const bool wholeFrame = m_params.srcRect.top == 0 && m_params.srcRect.left == 0 &&
                            m_params.srcRect.bottom == description.height &&
                            m_params.srcRect.right == description.width;
    const bool unscaled = m[0][0] == 1 << 16 && m[1][1] == 1 << 16 && (m[2][0] & 0xFFFF) == 0 &&
                          (m[2][1] & 0xFFFF) == 0 && m[0][1] == 0 && m[1][0] == 0;
    // Nothing clips a codec that writes directly, so the frame must lie wholly within the port.
    const bool inside = left >= port.bounds.left && top >= port.bounds.top &&
                        left + description.width <= port.bounds.right && top + description.height <= port.bounds.bottom;
    // A frame that is not to be shown must leave the port untouched, so it is decoded into scratch
    // too.
    if ((inFlags & codecFlagNoScreenUpdate) == 0 && m_params.maskRegion == nullptr && wholeFrame && unscaled &&
        inside && format == formatOf(port) && (left - port.bounds.left) % grid == 0) {
        m_params.dstPixMap = port;
        // Moves to the frame's first pixel, counted from the corner of the port's bounds. With
        // bounds at 0, 0, rows of 2560 bytes and 4-byte pixels, a frame at left 40, top 10 starts
        // at 10 * 2560 + 40 * 4 = 25760.
        m_params.dstPixMap.baseAddr = port.baseAddr + ptrdiff_t(top - port.bounds.top) * port.rowBytes +
                                      ptrdiff_t(left - port.bounds.left) * pixelBytes;
        m_params.dstPixMap.bounds = Rect{0, 0, description.height, description.width};
        return true;
    }
    // Rounds rows up to a multiple of 32 bytes: 101 pixels of 4 bytes are 404, which becomes 416.
    const int rowBytes = (description.width * pixelBytes + 31) & ~31;
    m_scratch.resize(size_t(rowBytes) * size_t(description.height));
    // Built after the resize, which may move the storage and leave an earlier address stale.
    m_params.dstPixMap = PixMap{reinterpret_cast<Ptr>(m_scratch.data()),
                                rowBytes,
                                Rect{0, 0, description.height, description.width},
                                format,
                                SInt16(pixelBytes * 8),
                                0,
                                0};
    return false;
}

OSErr Sequence::frame(Ptr data, long dataSize, CodecFlags inFlags, const ICMFrameTimeRecord *frameTime) {
    m_params.data = data;
    m_params.bufferSize = SInt32(dataSize);
    m_params.conditionFlags = inFlags;
    m_params.frameTime = frameTime != nullptr ? frameTime->value : -1;
    // A codec that returns frames in the order given can leave this as it is; one that reorders
    // them overwrites it.
    m_params.decodedFrameTime = m_params.frameTime;
    // Cleared before decoding, so a call that gives no frame back does not leave the previous
    // stamp behind.
    m_frameTime = -1;
    OSErr status = noErr;
    if ((m_params.capabilities & codecCanTransform) != 0) {
        m_params.dstPixMap = **GetGWorldPixMap(m_params.port);
        status = OSErr(CallComponentRequest(m_codec, kImageCodecBandDecompressSelect, &m_params));
    } else {
        const bool intoPort = prepareWholeFrame(inFlags);
        // The codec gets m_params to write to, so the picture is described from this copy and not
        // from what comes back.
        const PixMap written = m_params.dstPixMap;
        status = OSErr(CallComponentRequest(m_codec, kImageCodecBandDecompressSelect, &m_params));
        // Scratch is drawn only when it holds a new frame to be shown; codecNothingToBlitErr skips
        // this and goes back to the caller.
        if (status == noErr && !intoPort && (inFlags & codecFlagNoScreenUpdate) == 0) {
            platform::movies::internal::Picture picture;
            picture.format = drawableFormat(wantedFormat(m_params));
            picture.planes[0] = reinterpret_cast<const uint8_t *>(written.baseAddr);
            picture.strides[0] = written.rowBytes;
            // The scratch bounds start at 0, 0, so right and bottom are the width and height.
            picture.width = written.bounds.right;
            picture.height = written.bounds.bottom;
            picture.colorspace = platform::movies::internal::colorspaceOf(m_params.imageDescription);
            status = m_drawer.draw(picture, m_params.srcRect, m_params.matrix, m_params.maskRegion,
                                   platform::movies::internal::scaleFlagsFor(m_params.accuracy),
                                   **GetGWorldPixMap(m_params.port));
        }
    }
    // status includes the drawing, so a frame that decoded but could not be drawn reports no stamp
    // either.
    if (status == noErr) {
        m_frameTime = m_params.decodedFrameTime;
    }
    return status;
}

// Runs call on the sequence, or answers paramErr for an unknown one.
template <class Call> OSErr withSequence(ImageSequence seqID, Call call) {
    Sequence *sequence = platform::movies::internal::findSequenceOf<Sequence>(seqID);
    if (sequence == nullptr) {
        return paramErr;
    }
    return call(*sequence);
}

} // namespace

OSErr DecompressSequenceBeginS(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr /*data*/, long /*dataSize*/,
                               CGrafPtr port, GDHandle /*gdh*/, const Rect *srcRect, MatrixRecordPtr matrix,
                               SInt16 /*mode*/, RgnHandle mask, CodecFlags /*flags*/, CodecQ accuracy,
                               DecompressorComponent codec) {
    // The tests run left to right and each guards the next: the handle before its size, the port
    // before its pixel map.
    if (seqID == nullptr || desc == nullptr || *desc == nullptr ||
        GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription)) || port == nullptr ||
        (*GetGWorldPixMap(port))->baseAddr == nullptr) {
        return paramErr;
    }
    *seqID = 0;
    platform::movies::internal::countDecompressionSequenceBegin();
    auto sequence = std::make_unique<Sequence>();
    // On failure the unique_ptr destroys the sequence with all it holds, and *seqID stays 0.
    if (const OSErr status = sequence->begin(desc, port, srcRect, matrix, mask, accuracy, codec); status != noErr) {
        return status;
    }
    *seqID = platform::movies::internal::addSequence(std::move(sequence));
    return noErr;
}

OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags, CodecFlags *outFlags,
                               ICMCompletionProcRecordPtr asyncCompletionProc) {
    // Without a time record the frame is stamped -1.
    return DecompressSequenceFrameWhen(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc, nullptr);
}

OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags,
                                  CodecFlags *outFlags, ICMCompletionProcRecordPtr /*asyncCompletionProc*/,
                                  const ICMFrameTimeRecord *frameTime) {
    // Done before the lookup, so the flags are set even when the sequence is unknown.
    if (outFlags != nullptr) {
        *outFlags = 0;
    }
    return withSequence(seqID, [&](Sequence &sequence) { return sequence.frame(data, dataSize, inFlags, frameTime); });
}

OSErr CDSequenceGetFrameTime(ImageSequence seqID, TimeValue64 *frameTime) {
    if (frameTime == nullptr) {
        return paramErr;
    }
    return withSequence(seqID, [&](Sequence &sequence) {
        *frameTime = sequence.frameTime();
        return OSErr(noErr);
    });
}

OSErr CDSequenceFlush(ImageSequence seqID) {
    return withSequence(seqID, [](Sequence &sequence) {
        sequence.flush();
        return OSErr(noErr);
    });
}

OSErr CDSequenceEnd(ImageSequence seqID) {
    // Does not go through withSequence, which finds only this file's class, because compression
    // sequences end here as well.
    return platform::movies::internal::endSequence(seqID) ? OSErr(noErr) : OSErr(paramErr);
}

OSErr SetDSequenceSrcRect(ImageSequence seqID, const Rect *srcRect) {
    return withSequence(seqID, [&](Sequence &sequence) {
        sequence.setSrcRect(srcRect);
        return OSErr(noErr);
    });
}

OSErr SetDSequenceMatrix(ImageSequence seqID, MatrixRecordPtr matrix) {
    return withSequence(seqID, [&](Sequence &sequence) {
        sequence.setMatrix(matrix);
        return OSErr(noErr);
    });
}

OSErr SetDSequenceAccuracy(ImageSequence seqID, CodecQ accuracy) {
    return withSequence(seqID, [&](Sequence &sequence) {
        sequence.setAccuracy(accuracy);
        return OSErr(noErr);
    });
}

OSErr SetDSequenceMask(ImageSequence seqID, RgnHandle mask) {
    return withSequence(seqID, [&](Sequence &sequence) {
        // Counted before the copy is made, so a change that fails with memFullErr counts, while
        // one for an unknown sequence does not.
        platform::movies::internal::countDecompressionMaskChange();
        return sequence.setMask(mask);
    });
}
