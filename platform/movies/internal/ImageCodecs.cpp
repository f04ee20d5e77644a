/*
 * Decompresses image data for a component instance and draws it into the caller's pixel map,
 * either by reading uncompressed pixels directly or through an FFmpeg decoder. The entry point at
 * the end keeps a decoder object per open instance and routes requests to it. A prepare request
 * must come first: it reads the image description, picks the source kind and opens a codec if one
 * is needed. Each decompress request then produces a Picture, which only borrows its planes, and
 * draws it before returning. Flush drops what the codec holds, so that decoding can start
 * elsewhere.
 */
#include "platform/movies/internal/ImageCodecs.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCodec.h"
#include "platform/movies/internal/DescriptionAtoms.h"
#include "platform/movies/internal/PixelDrawing.h"
#include "platform/movies/internal/PixelPacking.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace platform::movies::internal {

namespace {

// How a type's bytes become a picture.
enum class Source { ARGB, RGB24, UYVY, YUYV, YUV2, R408, R4FL, Codec };

// Depth matters only for raw pixels: 32 and 24 bits are read directly, while other depths go to
// FFmpeg like any type not listed here.
Source sourceOf(OSType type, SInt16 depth) {
    switch (type) {
    case FourCC("raw "):
        return depth == 32 ? Source::ARGB : depth == 24 ? Source::RGB24 : Source::Codec;
    case FourCC("2vuy"):
        return Source::UYVY;
    case FourCC("yuvs"):
        return Source::YUYV;
    case FourCC("yuv2"):
        return Source::YUV2;
    case FourCC("r408"):
        return Source::R408;
    case FourCC("r4fl"):
        return Source::R4FL;
    default:
        return Source::Codec;
    }
}

// Bytes of one row of pixels of the source, packed.
int packedRowBytes(Source source, int width) {
    // The result is the least row length pictureOfPixels accepts. The 4:2:2 kinds store two pixels
    // in 4 bytes, so an odd width is rounded up to a whole pair: 5 pixels take 3 pairs, 12 bytes.
    switch (source) {
    case Source::ARGB:
        return 4 * width;
    case Source::RGB24:
        return 3 * width;
    case Source::UYVY:
    case Source::YUYV:
    case Source::YUV2:
        return 4 * ((width + 1) / 2);
    case Source::R408:
        return 4 * width;
    case Source::R4FL:
        return 16 * width;
    case Source::Codec:
        return 0;
    }
    return 0;
}

// Decodes for one instance and keeps its state between requests. Until prepare succeeds the source
// is Codec with no codec open, so an early decompress fails with codecErr instead of using a zero
// height.
class BuiltInDecoder {
  public:
    BuiltInDecoder() = default;
    // Not copyable, because the FFmpeg pointers below are owned and a copy would free them twice.
    BuiltInDecoder(const BuiltInDecoder &) = delete;
    BuiltInDecoder &operator=(const BuiltInDecoder &) = delete;
    ~BuiltInDecoder() { closeCodec(); }

    OSErr prepare(CodecDecompressParams &params);
    OSErr decompress(CodecDecompressParams &params);
    void flush();

  private:
    OSErr openCodec(ImageDescriptionHandle description);
    void closeCodec();
    // The picture of uncompressed bytes, or of the decoder's next frame.
    OSErr pictureOfPixels(const CodecDecompressParams &params, Picture &picture);
    OSErr pictureOfCodec(CodecDecompressParams &params, Picture &picture);
    OSErr sendBytes(const CodecDecompressParams &params);

    Source m_source = Source::Codec;
    int m_width = 0;
    int m_height = 0;
    int m_colorspace = 0;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    // True from the empty packet that starts a drain until the next flush; meanwhile FFmpeg
    // accepts no new packets.
    bool m_draining = false;
    std::vector<uint8_t> m_bytes; // padded packet bytes, or converted pixels
    PictureDrawer m_drawer;
};

OSErr BuiltInDecoder::prepare(CodecDecompressParams &params) {
    const ImageDescriptionHandle description = params.imageDescription;
    // Positive dimensions are required here because pictureOfPixels divides by the height and
    // sizes its buffers from both.
    if (descriptionSize(reinterpret_cast<Handle>(description), sizeof(ImageDescription)) == 0 ||
        (*description)->width <= 0 || (*description)->height <= 0) {
        return paramErr;
    }
    const PixMap &port = params.dstPixMap;
    // A pixel map without a format code is judged by its depth instead, so a pixelSize of 32 is
    // looked up as format 32.
    if (drawableFormat(port.pixelFormat != 0 ? port.pixelFormat : OSType(port.pixelSize)) == AV_PIX_FMT_NONE) {
        return paramErr;
    }
    // Size and colour space are set before openCodec runs, which copies the size into the codec
    // context.
    m_width = (*description)->width;
    m_height = (*description)->height;
    m_colorspace = colorspaceOf(description);
    m_source = sourceOf((*description)->cType, (*description)->depth);
    params.capabilities = codecCanTransform;
    return m_source == Source::Codec ? openCodec(description) : OSErr(noErr);
}

OSErr BuiltInDecoder::openCodec(ImageDescriptionHandle description) {
    // A second prepare replaces the codec, so the old context, packet and frame are released
    // first.
    closeCodec();
    const AVCodecTag *const tags[] = {avformat_get_mov_video_tags(), nullptr};
    // FFmpeg's tags hold the first character in the low byte.
    const unsigned tag = __builtin_bswap32((*description)->cType);
    // A type missing from FFmpeg's QuickTime table maps to no codec id, which finds no decoder and
    // ends in noCodecErr.
    const AVCodec *decoder = avcodec_find_decoder(av_codec_get_id(tags, tag));
    if (decoder == nullptr) {
        return noCodecErr;
    }
    m_codec = avcodec_alloc_context3(decoder);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    // The three allocations are checked together; closeCodec copes with those that failed, as
    // FFmpeg's free functions accept null.
    if (m_codec == nullptr || m_packet == nullptr || m_frame == nullptr) {
        closeCodec();
        return memFullErr;
    }
    m_codec->codec_tag = tag;
    m_codec->width = m_width;
    m_codec->height = m_height;
    m_codec->bits_per_coded_sample = (*description)->depth;
    // Slice threads only: frame threads would hold frames back.
    m_codec->thread_type = FF_THREAD_SLICE;
    const Handle handle = reinterpret_cast<Handle>(description);
    // The first configuration atom found, in this order, becomes the codec's extradata; without
    // one the codec is opened with none.
    for (const OSType configuration : {FourCC("avcC"), FourCC("hvcC"), FourCC("glbl")}) {
        const unsigned char *payload = nullptr;
        size_t size = 0;
        if (findAtom(handle, sizeof(ImageDescription), configuration, 1, &payload, &size)) {
            // Allocated by FFmpeg's allocator because avcodec_free_context frees it with the
            // context. The zeroed padding is needed since FFmpeg's bit readers may read past the
            // end of the data.
            m_codec->extradata = static_cast<uint8_t *>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (m_codec->extradata == nullptr) {
                closeCodec();
                return memFullErr;
            }
            std::memcpy(m_codec->extradata, payload, size);
            m_codec->extradata_size = int(size);
            break;
        }
    }
    if (avcodec_open2(m_codec, decoder, nullptr) < 0) {
        // Leaves m_codec null, so a decompress after the failed prepare gives codecErr rather than
        // using an unopened context.
        closeCodec();
        return codecErr;
    }
    return noErr;
}

// May be called at any time, even twice or after a partial open: each call frees what is there and
// sets the pointer to null.
void BuiltInDecoder::closeCodec() {
    avcodec_free_context(&m_codec);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    m_draining = false;
}

void BuiltInDecoder::flush() {
    if (m_codec != nullptr) {
        // Also ends a drain: after it the codec takes packets again, but has lost its reference
        // frames, so the next packet should be a key frame.
        avcodec_flush_buffers(m_codec);
        m_draining = false;
    }
}

OSErr BuiltInDecoder::pictureOfPixels(const CodecDecompressParams &params, Picture &picture) {
    const int minimum = packedRowBytes(m_source, m_width);
    // The row length is derived from the buffer, so padded rows are accepted: for 640 by 480 in a
    // 4:2:2 kind the minimum is 1280, and a buffer of 691200 bytes gives rows of 1440. The height
    // is positive once prepare has chosen a pixel source.
    const long rowBytes = params.bufferSize / m_height;
    if (params.data == nullptr || params.bufferSize <= 0 || rowBytes < minimum) {
        return codecBadDataErr;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(params.data);
    picture.width = m_width;
    picture.height = m_height;
    picture.colorspace = m_colorspace;
    // Points at the caller's bytes without copying; the kinds that need conversion replace the
    // planes and strides below.
    picture.planes[0] = bytes;
    picture.strides[0] = int(rowBytes);
    switch (m_source) {
    case Source::ARGB:
        picture.format = AV_PIX_FMT_ARGB;
        return noErr;
    case Source::RGB24:
        picture.format = AV_PIX_FMT_RGB24;
        return noErr;
    case Source::UYVY:
        picture.format = AV_PIX_FMT_UYVY422;
        return noErr;
    case Source::YUYV:
        picture.format = AV_PIX_FMT_YUYV422;
        return noErr;
    case Source::YUV2: {
        // The converted rows are packed at the minimum length, so reading steps by rowBytes and
        // writing by minimum; any padding is left behind.
        m_bytes.resize(size_t(minimum) * size_t(m_height));
        for (int row = 0; row < m_height; ++row) {
            yuv2ToYUYV(bytes + ptrdiff_t(row) * rowBytes, m_bytes.data() + ptrdiff_t(row) * minimum, size_t(minimum));
        }
        picture.format = AV_PIX_FMT_YUYV422;
        picture.planes[0] = m_bytes.data();
        picture.strides[0] = minimum;
        picture.fullRange = true;
        return noErr;
    }
    case Source::R408:
    case Source::R4FL: {
        // Four planes of one byte per pixel lie one after another in m_bytes, at full resolution.
        // For 4 by 2 pixels they start at 0, 8, 16 and 24.
        const size_t plane = size_t(m_width) * size_t(m_height);
        m_bytes.resize(4 * plane);
        PixelPlanes planes{};
        for (int index = 0; index < 4; ++index) {
            planes.planes[index] = m_bytes.data() + index * plane;
            planes.strides[index] = m_width;
            picture.planes[index] = planes.planes[index];
            picture.strides[index] = m_width;
        }
        (m_source == Source::R408 ? r408ToPlanes : r4flToPlanes)(bytes, int(rowBytes), m_width, m_height, planes);
        picture.format = AV_PIX_FMT_YUVA444P;
        return noErr;
    }
    case Source::Codec:
        break;
    }
    return codecErr;
}

OSErr BuiltInDecoder::sendBytes(const CodecDecompressParams &params) {
    if (params.data == nullptr || params.bufferSize <= 0) {
        // No bytes: the decoder gives back what it still holds.
        if (!m_draining) {
            // Sent once per drain; later empty requests skip it and let pictureOfCodec fetch one
            // more held frame each.
            avcodec_send_packet(m_codec, nullptr);
            m_draining = true;
        }
        return noErr;
    }
    if (m_draining) {
        // New bytes during a drain start afresh: frames not yet fetched are dropped, as the codec
        // would refuse the packet otherwise.
        flush();
    }
    // Copied because the caller's buffer need not have the padding FFmpeg requires after packet
    // data. The packet has no buffer reference of its own, so FFmpeg copies what it keeps and
    // m_bytes can be reused by the next request.
    m_bytes.resize(size_t(params.bufferSize) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_bytes.data(), params.data, size_t(params.bufferSize));
    std::memset(m_bytes.data() + params.bufferSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_bytes.data();
    m_packet->size = int(params.bufferSize);
    // The time travels with the packet and comes back on its frame, which tells the caller which
    // frame it got when the codec reorders them.
    m_packet->pts = params.frameTime;
    m_packet->dts = AV_NOPTS_VALUE;
    return avcodec_send_packet(m_codec, m_packet) < 0 ? codecBadDataErr : OSErr(noErr);
}

OSErr BuiltInDecoder::pictureOfCodec(CodecDecompressParams &params, Picture &picture) {
    if (m_codec == nullptr) {
        return codecErr;
    }
    if (const OSErr status = sendBytes(params); status != noErr) {
        return status;
    }
    av_frame_unref(m_frame);
    const int received = avcodec_receive_frame(m_codec, m_frame);
    // The drain is complete. Flushing makes the codec usable for further packets, and the caller
    // learns that there is no picture.
    if (received == AVERROR_EOF) {
        flush();
        return codecNothingToBlitErr;
    }
    // The codec took the bytes but needs more before it can give a frame, which is normal for
    // streams with reordered frames.
    if (received == AVERROR(EAGAIN)) {
        return codecNothingToBlitErr;
    }
    if (received < 0) {
        return codecBadDataErr;
    }
    // Reported even when nothing is drawn; -1 stands for a frame without a time.
    params.decodedFrameTime = m_frame->pts == AV_NOPTS_VALUE ? -1 : m_frame->pts;
    picture.format = AVPixelFormat(m_frame->format);
    picture.width = m_frame->width;
    picture.height = m_frame->height;
    for (int plane = 0; plane < 4; ++plane) {
        // The planes still belong to m_frame and last only until the next request releases it, so
        // they must be drawn before then.
        picture.planes[plane] = m_frame->data[plane];
        picture.strides[plane] = m_frame->linesize[plane];
    }
    picture.colorspace = m_colorspace;
    picture.fullRange = m_frame->color_range == AVCOL_RANGE_JPEG;
    return noErr;
}

OSErr BuiltInDecoder::decompress(CodecDecompressParams &params) {
    Picture picture;
    const OSErr status = m_source == Source::Codec ? pictureOfCodec(params, picture) : pictureOfPixels(params, picture);
    // With screen updates off the bytes are still decoded, which keeps the codec's reference
    // frames current for later ones; only the drawing is skipped.
    if (status != noErr || (params.conditionFlags & codecFlagNoScreenUpdate) != 0) {
        return status;
    }
    return m_drawer.draw(picture, params.srcRect, params.matrix, params.maskRegion, scaleFlagsFor(params.accuracy),
                         params.dstPixMap);
}

// Storage of an instance: its decoder and the type its component decodes.
struct DecoderInstance {
    OSType type = 0;
    BuiltInDecoder decoder;
};

// Several codec types can share this entry point, so the instance notes the subtype its component
// was registered with. The component calls accept an instance in place of a component, hence the
// cast.
ComponentResult openInstance(ComponentInstance self) {
    ComponentDescription description{};
    if (GetComponentInfo(reinterpret_cast<Component>(self), &description, nullptr, nullptr, nullptr) != noErr) {
        return invalidComponentID;
    }
    auto *instance = new (std::nothrow) DecoderInstance{};
    if (instance == nullptr) {
        return memFullErr;
    }
    instance->type = description.componentSubType;
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(instance));
    return noErr;
}

// The types whose pixels are converted by functions of this library in pictureOfPixels, rather
// than passed on under an FFmpeg pixel format. A type added here needs its case in sourceOf too.
const OSType kOwnCodeTypes[] = {FourCC("yuv2"), FourCC("r408"), FourCC("r4fl")};

} // namespace

bool decodedByOwnCode(OSType codecType) {
    return std::find(std::begin(kOwnCodeTypes), std::end(kOwnCodeTypes), codecType) != std::end(kOwnCodeTypes);
}

ComponentResult builtInDecompressorEntry(ComponentParameters *params, Handle storage) {
    auto *instance = reinterpret_cast<DecoderInstance *>(storage);
    // Open and close are handled before the null check: open has no storage yet, and deleting a
    // null instance does nothing.
    switch (params->what) {
    case kComponentOpenSelect:
        return callWithParameters<ComponentInstance>(params, openInstance);
    case kComponentCloseSelect:
        delete instance;
        return noErr;
    default:
        break;
    }
    if (instance == nullptr) {
        return badComponentInstance;
    }
    switch (params->what) {
    case kImageCodecGetCodecInfoSelect:
        return callWithParameters<CodecInfo *>(
            params, [&](CodecInfo *info) { return GetCodecInfo(info, instance->type, nullptr); });
    case kImageCodecPreDecompressSelect:
        return callWithParameters<CodecDecompressParams *>(params, [&](CodecDecompressParams *p) {
            return p == nullptr ? OSErr(paramErr) : instance->decoder.prepare(*p);
        });
    case kImageCodecBandDecompressSelect:
        return callWithParameters<CodecDecompressParams *>(params, [&](CodecDecompressParams *p) {
            return p == nullptr ? OSErr(paramErr) : instance->decoder.decompress(*p);
        });
    // Has no effect when no codec is open, so it is harmless for uncompressed sources and before
    // prepare.
    case kImageCodecFlushSelect:
        instance->decoder.flush();
        return noErr;
    default:
        return badComponentSelector;
    }
}

} // namespace platform::movies::internal
