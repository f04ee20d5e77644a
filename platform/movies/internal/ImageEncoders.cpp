/*
 * Compresses a rectangle of a pixel map into one frame per call. make picks by codec type between
 * our own packer and a libavcodec encoder, whose settings come from a table that maxCompressedSize
 * reads too, so both work from the same formats. An encode first describes the pixels as a Picture
 * without copying them. The libavcodec path then converts them into its own frame, sends it, takes
 * one packet and copies that to the caller. Size and depth are fixed at creation, and open must
 * succeed before the first encode.
 */
#include "platform/movies/internal/ImageEncoders.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/internal/PixelDrawing.h"
#include "platform/movies/internal/PixelPacking.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace platform::movies::internal {

namespace {

// What libavcodec is asked for, per type.
struct LibavEncoding {
    OSType type;
    AVCodecID codec;
    // maxCompressedSize reads this field too, so a changed format moves the size bound of the raw
    // types with it.
    AVPixelFormat format; // NONE: by depth ('raw ')
    SInt16 depth;
};

const LibavEncoding kLibavEncodings[] = {
    {FourCC("raw "), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NONE, 32},
    {FourCC("2vuy"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 24},
    {FourCC("yuvs"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 24},
    {FourCC("v210"), AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, 24},
    {FourCC("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, 24},
    {FourCC("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 24},
};

// The result points into the static table, so it stays valid for the life of the process; null
// means no libavcodec entry, which callers turn into noCodecErr.
const LibavEncoding *libavEncodingOf(OSType type) {
    const auto found = std::find_if(std::begin(kLibavEncodings), std::end(kLibavEncodings),
                                    [type](const LibavEncoding &encoding) { return encoding.type == type; });
    return found == std::end(kLibavEncodings) ? nullptr : found;
}

// Any depth other than 24 gives ARGB. make and maxCompressedSize both rely on this, so depth 0 or
// 16 is sized and encoded as 32 bits.
AVPixelFormat rawFormatFor(SInt16 depth) { return depth == 24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_ARGB; }

// The pixels at (left, top) of a pixel map as a picture of width x height.
bool pictureOf(const PixMap &source, int left, int top, int width, int height, Picture &picture) {
    // A pixel map without a pixel format is looked up by its depth instead, so a plain 32-bit map
    // passes 32 here.
    picture.format = drawableFormat(source.pixelFormat != 0 ? source.pixelFormat : OSType(source.pixelSize));
    if (picture.format == AV_PIX_FMT_NONE || source.baseAddr == nullptr) {
        return false;
    }
    const int pixelBytes = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(picture.format)) / 8;
    // left and top are in the map's own coordinates, so its bounds are subtracted first. With
    // bounds starting at (10, 20), 4-byte pixels and rowBytes 400, the pixel at left 12, top 21
    // lies 1 * 400 + 2 * 4 = 408 bytes in. The picture borrows the map's memory, which must
    // outlive its use.
    picture.planes[0] = reinterpret_cast<const uint8_t *>(source.baseAddr) +
                        ptrdiff_t(top - source.bounds.top) * source.rowBytes +
                        ptrdiff_t(left - source.bounds.left) * pixelBytes;
    picture.strides[0] = source.rowBytes;
    picture.width = width;
    picture.height = height;
    // The matrix follows the height of the encoded rectangle, not that of the whole pixel map.
    picture.colorspace = colorspaceForRows(height);
    return true;
}

class YUV2Encoder final : public ImageEncoder {
  public:
    YUV2Encoder(int width, int height) : ImageEncoder(24), m_width(width), m_height(height) {}

    OSErr encode(const PixMap &source, int left, int top, uint8_t *dest, size_t room, size_t &size) override {
        Picture picture;
        if (!pictureOf(source, left, top, m_width, m_height, picture) || picture.format != AV_PIX_FMT_ARGB) {
            return paramErr;
        }
        // Set before the room check, so that codecSizeErr still tells the caller how much is
        // needed. Widening before multiplying keeps large frames from overflowing int.
        size = 2 * size_t(m_width) * size_t(m_height);
        if (size > room) {
            return codecSizeErr;
        }
        // Output rows are packed without padding, 2 * width bytes apart, whatever the source's
        // rowBytes.
        return packYUV2(picture.planes[0], picture.strides[0], m_width, m_height, dest, 2 * m_width) ? OSErr(noErr)
                                                                                                     : codecErr;
    }

  private:
    int m_width;
    int m_height;
};

class LibavEncoder final : public ImageEncoder {
  public:
    LibavEncoder(SInt16 depth, int width, int height) : ImageEncoder(depth), m_width(width), m_height(height) {}
    // Also cleans up after an open that failed half way: each of these calls accepts a pointer
    // that is still null.
    ~LibavEncoder() override {
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        sws_freeContext(m_scaler);
    }
    // The object owns raw libav pointers; a copy would free them a second time.
    LibavEncoder(const LibavEncoder &) = delete;
    LibavEncoder &operator=(const LibavEncoder &) = delete;

    OSErr open(const LibavEncoding &encoding, CodecQ quality);
    OSErr encode(const PixMap &source, int left, int top, uint8_t *dest, size_t room, size_t &size) override;

  private:
    bool convert(const Picture &picture);

    int m_width;
    int m_height;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    // The source format the scaler's colour details were last set for; convert compares against
    // it.
    AVPixelFormat m_sourceFormat = AV_PIX_FMT_NONE;
    int m_quality = 0; // the JPEG encoder's lambda; 0 for the others
    int64_t m_frames = 0;
};

// Called once, right after construction. Whatever was allocated before an error return stays in
// the members for the destructor to free.
OSErr LibavEncoder::open(const LibavEncoding &encoding, CodecQ quality) {
    const AVCodec *encoder = avcodec_find_encoder(encoding.codec);
    if (encoder == nullptr) {
        return noCodecErr;
    }
    m_codec = avcodec_alloc_context3(encoder);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_codec == nullptr || m_frame == nullptr || m_packet == nullptr) {
        return memFullErr;
    }
    m_codec->width = m_width;
    m_codec->height = m_height;
    m_codec->pix_fmt = encoding.format != AV_PIX_FMT_NONE ? encoding.format : rawFormatFor(depth());
    m_codec->time_base = AVRational{1, 30};
    // encode expects a packet straight after each frame, and frame threading would make the
    // encoder hold frames back.
    m_codec->thread_count = 1;
    if (encoding.codec == AV_CODEC_ID_MJPEG) {
        const double best = double(codecMaxQuality);
        // Quality 0 gives 31, half of codecMaxQuality gives 16 and the maximum gives 1; anything
        // above is clamped to 1. Lower means finer. FF_QP2LAMBDA then turns the scale into lambda
        // units, so 16 becomes 16 * 118 = 1888.
        const double scale = 31.0 - 30.0 * std::min(double(quality), best) / best;
        m_quality = int(std::lround(scale)) * FF_QP2LAMBDA;
        // Without this flag the encoder would ignore the fixed quality and aim for a bit rate.
        // These fields have to be set before avcodec_open2 reads them.
        m_codec->flags |= AV_CODEC_FLAG_QSCALE;
        m_codec->global_quality = m_quality;
        m_codec->color_range = AVCOL_RANGE_JPEG;
    }
    if (avcodec_open2(m_codec, encoder, nullptr) < 0) {
        return codecErr;
    }
    // av_frame_get_buffer takes the plane sizes from these three fields, so they come first.
    m_frame->format = m_codec->pix_fmt;
    m_frame->width = m_width;
    m_frame->height = m_height;
    return av_frame_get_buffer(m_frame, 0) < 0 ? OSErr(memFullErr) : OSErr(noErr);
}

bool LibavEncoder::convert(const Picture &picture) {
    const bool fullRange = m_codec->color_range == AVCOL_RANGE_JPEG;
    // Gives back the same context while the parameters match; otherwise it frees the old one and
    // makes another.
    SwsContext *scaler =
        sws_getCachedContext(m_scaler, m_width, m_height, picture.format, m_width, m_height, m_codec->pix_fmt,
                             SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        // The old context is already freed here, so the member must forget it or the destructor
        // would free it again.
        m_scaler = nullptr;
        return false;
    }
    // A new context can land at the address of the freed one, so comparing pointers alone could
    // miss the change; the format comparison catches it.
    if (scaler != m_scaler || picture.format != m_sourceFormat) {
        const int *coefficients = sws_getCoefficients(picture.colorspace);
        const bool sourceRGB = (av_pix_fmt_desc_get(picture.format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        // The same matrix on both sides keeps Y'CbCr sources from shifting colour. RGB input
        // counts as full range, Y'CbCr input as video range. The last three values leave
        // brightness, contrast and saturation unchanged (0, 1.0 and 1.0 in 16.16).
        sws_setColorspaceDetails(scaler, coefficients, sourceRGB ? 1 : 0, coefficients, fullRange ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
        m_sourceFormat = picture.format;
    }
    m_scaler = scaler;
    // The encoder may still hold a reference to the buffers of the previous frame; this gives us
    // new ones in that case instead of overwriting its data.
    if (av_frame_make_writable(m_frame) < 0) {
        return false;
    }
    sws_scale(m_scaler, picture.planes, picture.strides, 0, m_height, m_frame->data, m_frame->linesize);
    return true;
}

OSErr LibavEncoder::encode(const PixMap &source, int left, int top, uint8_t *dest, size_t room, size_t &size) {
    Picture picture;
    if (!pictureOf(source, left, top, m_width, m_height, picture)) {
        return paramErr;
    }
    if (!convert(picture)) {
        return codecErr;
    }
    // Stamps have to rise from frame to frame. A frame that later fails still uses up its number.
    m_frame->pts = m_frames++;
    // With the fixed-quality flag set, the encoder takes its quantizer from each frame, not just
    // from the context.
    m_frame->quality = m_quality;
    av_packet_unref(m_packet);
    if (avcodec_send_frame(m_codec, m_frame) < 0 || avcodec_receive_packet(m_codec, m_packet) < 0) {
        return codecErr;
    }
    size = size_t(m_packet->size);
    // The frame has been encoded by now, so a caller that retries with more room has it encoded
    // again under the next stamp.
    if (size > room) {
        return codecSizeErr;
    }
    std::memcpy(dest, m_packet->data, size);
    return noErr;
}

} // namespace

OSErr ImageEncoder::make(OSType codecType, SInt16 depth, CodecQ quality, int width, int height,
                         std::unique_ptr<ImageEncoder> &encoder) {
    if (width <= 0 || height <= 0) {
        return paramErr;
    }
    try {
        if (codecType == FourCC("yuv2")) {
            encoder = std::make_unique<YUV2Encoder>(width, height);
            return noErr;
        }
        const LibavEncoding *encoding = libavEncodingOf(codecType);
        if (encoding == nullptr) {
            return noCodecErr;
        }
        // Only 'raw ' lets the caller choose, and only 24; all other requests get the table's
        // depth. 'raw ' at depth 0 becomes 32, and 'jpeg' at 32 becomes 24.
        const SInt16 used = encoding->type == FourCC("raw ") && depth == 24 ? SInt16(24) : encoding->depth;
        auto made = std::make_unique<LibavEncoder>(used, width, height);
        if (const OSErr status = made->open(*encoding, quality); status != noErr) {
            return status;
        }
        // The caller's pointer is replaced only after open succeeded; on an error it keeps what it
        // held.
        encoder = std::move(made);
        return noErr;
    } catch (const std::bad_alloc &) {
        return memFullErr;
    }
}

OSErr maxCompressedSize(OSType codecType, SInt16 depth, int width, int height, long &size) {
    if (width <= 0 || height <= 0) {
        return paramErr;
    }
    const long pixels = long(width) * long(height);
    if (codecType == FourCC("yuv2")) {
        size = 2 * pixels;
        return noErr;
    }
    const LibavEncoding *encoding = libavEncodingOf(codecType);
    if (encoding == nullptr) {
        return noCodecErr;
    }
    switch (encoding->codec) {
    case AV_CODEC_ID_RAWVIDEO: {
        // Mirrors the choice open makes, with rows unpadded (alignment 1): 640 x 480 'raw ' takes
        // 921600 bytes at depth 24 and 1228800 at any other.
        const AVPixelFormat format = encoding->format != AV_PIX_FMT_NONE ? encoding->format : rawFormatFor(depth);
        size = av_image_get_buffer_size(format, width, height, 1);
        return noErr;
    }
    case AV_CODEC_ID_V210:
        // Six pixels in 16 bytes, rows padded to 48 pixels.
        size = long((width + 47) / 48) * 128 * height;
        return noErr;
    default:
        // Compressed frames stay below uncompressed ARGB with room for the
        // codec's headers.
        size = 4 * pixels + AV_INPUT_BUFFER_MIN_SIZE;
        return noErr;
    }
}

} // namespace platform::movies::internal
