#include "platform/movies/internal/FrameSource.h"

#include "platform/movies/ImageCompression.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/Movies.h"
#include "platform/movies/internal/ContainerImport.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <vector>

namespace platform::movies::internal {

namespace {

// A media's own samples.
class SampleFrames final : public FrameSource {
  public:
    explicit SampleFrames(const MediaRecord &media) : m_media(media) {}

    const DisplayOrder &displayOrder() override {
        if (m_order == nullptr || m_order->sampleCount() != m_media.samples.sampleCount) {
            m_order = std::make_unique<DisplayOrder>(frameTimings(m_media.samples));
        }
        return *m_order;
    }

    bool descriptionOf(uint64_t frame, uint32_t &index) override {
        SampleLocation where{};
        if (!m_media.samples.locate(frame, where)) {
            return false;
        }
        index = where.descriptionIndex;
        return true;
    }

    OSErr description(uint32_t index, Handle into) override {
        GetMediaSampleDescription(const_cast<MediaRecord *>(&m_media), long(index) + 1,
                                  reinterpret_cast<SampleDescriptionHandle>(into));
        return GetMoviesError();
    }

    OSErr read(uint64_t frame, Handle bytes) override {
        int64_t decodeTime = 0;
        int32_t duration = 0;
        if (!m_media.samples.timeOf(frame, decodeTime, duration)) {
            return invalidTime;
        }
        return GetMediaSample(const_cast<MediaRecord *>(&m_media), bytes, 0, nullptr, TimeValue(decodeTime), nullptr,
                              nullptr, nullptr, nullptr, 1, nullptr, nullptr);
    }

  private:
    const MediaRecord &m_media;
    std::unique_ptr<DisplayOrder> m_order;
};

// The first video stream of a muxed MPEG media. Its packets are found by
// one walk of the container; a frame read out of turn seeks to the byte
// where its packet was found, else walks again from the first byte.
class MuxedVideoFrames final : public FrameSource {
  public:
    explicit MuxedVideoFrames(const MediaRecord &media)
        : m_demuxer(openMuxedStreams(media)), m_mediaScale(media.timeScale), m_packet(av_packet_alloc()) {
        m_stream = m_demuxer == nullptr ? -1 : m_demuxer->firstStream(AVMEDIA_TYPE_VIDEO);
    }
    MuxedVideoFrames(const MuxedVideoFrames &) = delete;
    MuxedVideoFrames &operator=(const MuxedVideoFrames &) = delete;
    ~MuxedVideoFrames() override { av_packet_free(&m_packet); }

    const DisplayOrder &displayOrder() override {
        if (m_order == nullptr) {
            walk();
        }
        return *m_order;
    }

    bool descriptionOf(uint64_t frame, uint32_t &index) override {
        index = 0;
        return frame < m_places.size();
    }

    OSErr description(uint32_t index, Handle into) override;
    OSErr read(uint64_t frame, Handle bytes) override;

  private:
    struct Place {
        int64_t position; // of its packet in the container
        int64_t stamp;    // its packet's presentation time, in the stream's time base
    };

    void walk();
    // Reads the stream's next packet into m_packet.
    bool nextPacket();
    bool seekTo(uint64_t frame);
    int64_t mediaTimeOf(int64_t stamp) const;

    std::unique_ptr<ContainerDemuxer> m_demuxer;
    int m_stream = -1;
    int32_t m_mediaScale;
    AVPacket *m_packet;
    std::unique_ptr<DisplayOrder> m_order;
    std::vector<Place> m_places;
    uint64_t m_next = 0; // the frame the demuxer reads next
};

int64_t MuxedVideoFrames::mediaTimeOf(int64_t stamp) const {
    const AVFormatContext &context = *m_demuxer->context();
    const AVRational base = context.streams[m_stream]->time_base;
    const int64_t origin =
        context.start_time != AV_NOPTS_VALUE ? av_rescale_q(context.start_time, AVRational{1, AV_TIME_BASE}, base) : 0;
    return av_rescale_q(stamp - origin, base, AVRational{1, m_mediaScale});
}

bool MuxedVideoFrames::nextPacket() {
    av_packet_unref(m_packet);
    while (av_read_frame(m_demuxer->context(), m_packet) >= 0) {
        if (m_packet->stream_index == m_stream) {
            return true;
        }
        av_packet_unref(m_packet);
    }
    return false;
}

void MuxedVideoFrames::walk() {
    std::vector<FrameTiming> frames;
    if (m_stream >= 0 && m_packet != nullptr) {
        int64_t last = 0;
        int64_t delay = 0; // presentation less decoding time, where a packet gave both
        while (nextPacket()) {
            // Most packets of a program stream carry only a decoding time:
            // they are shown as late after it as the last that had both.
            int64_t stamp = last + std::max<int64_t>(m_packet->duration, 1);
            if (m_packet->pts != AV_NOPTS_VALUE) {
                stamp = m_packet->pts;
                delay = m_packet->dts != AV_NOPTS_VALUE ? m_packet->pts - m_packet->dts : delay;
            } else if (m_packet->dts != AV_NOPTS_VALUE) {
                stamp = m_packet->dts + delay;
            }
            last = stamp;
            m_places.push_back(Place{m_packet->pos, stamp});
            const int64_t shown = mediaTimeOf(stamp);
            const int64_t duration = std::max<int64_t>(mediaTimeOf(stamp + m_packet->duration) - shown, 1);
            frames.push_back(FrameTiming{shown, duration, (m_packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        m_next = m_places.size();
    }
    m_order = std::make_unique<DisplayOrder>(frames);
}

bool MuxedVideoFrames::seekTo(uint64_t frame) {
    AVFormatContext *context = m_demuxer->context();
    const Place &wanted = m_places[frame];
    if (wanted.position >= 0 && av_seek_frame(context, -1, wanted.position, AVSEEK_FLAG_BYTE) >= 0 && nextPacket() &&
        m_packet->pos == wanted.position) {
        return true;
    }
    if (av_seek_frame(context, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    for (uint64_t at = 0; at <= frame; ++at) {
        if (!nextPacket()) {
            return false;
        }
    }
    return true;
}

OSErr MuxedVideoFrames::read(uint64_t frame, Handle bytes) {
    if (frame >= m_places.size() || bytes == nullptr) {
        return paramErr;
    }
    const bool read = frame == m_next ? nextPacket() : seekTo(frame);
    m_next = read ? frame + 1 : m_places.size();
    if (!read) {
        return ioErr;
    }
    SetHandleSize(bytes, Size(m_packet->size));
    if (MemError() != noErr) {
        return memFullErr;
    }
    std::memcpy(*bytes, m_packet->data, size_t(m_packet->size));
    return noErr;
}

OSErr MuxedVideoFrames::description(uint32_t index, Handle into) {
    if (index != 0 || m_stream < 0 || into == nullptr) {
        return paramErr;
    }
    const AVCodecParameters &codec = *m_demuxer->context()->streams[m_stream]->codecpar;
    const AVCodecTag *const tags[] = {avformat_get_mov_video_tags(), nullptr};
    const unsigned tag = av_codec_get_tag(tags, codec.codec_id);
    if (tag == 0) {
        return noCodecErr;
    }
    SetHandleSize(into, Size(sizeof(ImageDescription)));
    if (MemError() != noErr) {
        return memFullErr;
    }
    ImageDescription image{};
    image.idSize = SInt32(sizeof image);
    // libavformat's tags hold the first character in the low byte.
    image.cType = __builtin_bswap32(tag);
    image.dataRefIndex = 1;
    image.width = SInt16(codec.width);
    image.height = SInt16(codec.height);
    image.hRes = image.vRes = 72 << 16;
    image.frameCount = 1;
    image.depth = 24;
    image.clutID = -1;
    std::memcpy(*into, &image, sizeof image);
    return noErr;
}

} // namespace

std::unique_ptr<FrameSource> makeFrameSource(const MediaRecord &media) {
    if (media.mediaType == MPEGMediaType) {
        return std::make_unique<MuxedVideoFrames>(media);
    }
    return std::make_unique<SampleFrames>(media);
}

} // namespace platform::movies::internal
