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

// The first video stream of a muxed MPEG media. Its packets are found by a
// walk of the container of its own, as far as they are asked for (two key
// frames past the time, so the group that shows it is whole, and at least
// twice as many frames as were known, so the order is made again seldom);
// a frame read out of turn seeks to the byte where its packet was found,
// else reads again from the first byte.
class MuxedVideoFrames final : public FrameSource {
  public:
    explicit MuxedVideoFrames(const MediaRecord &media)
        : m_reader(openMuxedStreams(media)), m_walker(openMuxedStreams(media)), m_mediaScale(media.timeScale),
          m_packet(av_packet_alloc()), m_walked(av_packet_alloc()),
          m_order(std::make_unique<DisplayOrder>(std::vector<FrameTiming>{})) {
        m_stream = m_reader == nullptr || m_walker == nullptr ? -1 : m_reader->firstStream(AVMEDIA_TYPE_VIDEO);
        m_walkDone = m_stream < 0 || m_packet == nullptr || m_walked == nullptr;
    }
    MuxedVideoFrames(const MuxedVideoFrames &) = delete;
    MuxedVideoFrames &operator=(const MuxedVideoFrames &) = delete;
    ~MuxedVideoFrames() override {
        av_packet_free(&m_packet);
        av_packet_free(&m_walked);
    }

    const DisplayOrder &displayOrder() override { return *m_order; }
    void reach(int64_t mediaTime) override;
    bool extend() override;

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

    // Walks one packet of the stream on: false at the end.
    bool walkOne();
    bool knows(int64_t mediaTime) const;
    // Reads the stream's next packet of the demuxer into packet.
    bool nextPacket(ContainerDemuxer &demuxer, AVPacket *packet) const;
    bool seekTo(uint64_t frame);
    int64_t mediaTimeOf(int64_t stamp) const;

    std::unique_ptr<ContainerDemuxer> m_reader;
    std::unique_ptr<ContainerDemuxer> m_walker;
    int m_stream = -1;
    int32_t m_mediaScale;
    AVPacket *m_packet; // the reader's
    AVPacket *m_walked; // the walker's
    std::unique_ptr<DisplayOrder> m_order;
    std::vector<FrameTiming> m_frames;
    std::vector<Place> m_places;
    std::vector<int64_t> m_keyTimes; // display times of the key frames walked, in decode order
    bool m_walkDone = false;
    int64_t m_lastStamp = 0;
    int64_t m_delay = 0; // presentation less decoding time, where a packet gave both
    uint64_t m_next = 0; // the frame the reader reads next
};

int64_t MuxedVideoFrames::mediaTimeOf(int64_t stamp) const {
    const AVFormatContext &context = *m_reader->context();
    const AVRational base = context.streams[m_stream]->time_base;
    const int64_t origin =
        context.start_time != AV_NOPTS_VALUE ? av_rescale_q(context.start_time, AVRational{1, AV_TIME_BASE}, base) : 0;
    return av_rescale_q(stamp - origin, base, AVRational{1, m_mediaScale});
}

bool MuxedVideoFrames::nextPacket(ContainerDemuxer &demuxer, AVPacket *packet) const {
    av_packet_unref(packet);
    while (av_read_frame(demuxer.context(), packet) >= 0) {
        if (packet->stream_index == m_stream) {
            return true;
        }
        av_packet_unref(packet);
    }
    return false;
}

bool MuxedVideoFrames::walkOne() {
    if (m_walkDone || !nextPacket(*m_walker, m_walked)) {
        m_walkDone = true;
        return false;
    }
    // Most packets of a program stream carry only a decoding time: they are
    // shown as late after it as the last one that had both.
    int64_t stamp = m_lastStamp + std::max<int64_t>(m_walked->duration, 1);
    if (m_walked->pts != AV_NOPTS_VALUE) {
        stamp = m_walked->pts;
        m_delay = m_walked->dts != AV_NOPTS_VALUE ? m_walked->pts - m_walked->dts : m_delay;
    } else if (m_walked->dts != AV_NOPTS_VALUE) {
        stamp = m_walked->dts + m_delay;
    }
    m_lastStamp = stamp;
    m_places.push_back(Place{m_walked->pos, stamp});
    const int64_t shown = mediaTimeOf(stamp);
    const int64_t duration = std::max<int64_t>(mediaTimeOf(stamp + m_walked->duration) - shown, 1);
    const bool key = (m_walked->flags & AV_PKT_FLAG_KEY) != 0;
    m_frames.push_back(FrameTiming{shown, duration, key});
    if (key) {
        m_keyTimes.push_back(shown);
    }
    return true;
}

bool MuxedVideoFrames::knows(int64_t mediaTime) const {
    return m_walkDone || (m_keyTimes.size() >= 2 && m_keyTimes[m_keyTimes.size() - 2] > mediaTime);
}

void MuxedVideoFrames::reach(int64_t mediaTime) {
    if (knows(mediaTime)) {
        return;
    }
    const size_t known = m_frames.size();
    while ((!knows(mediaTime) || m_frames.size() < 2 * known) && walkOne()) {
    }
    m_order = std::make_unique<DisplayOrder>(m_frames);
}

bool MuxedVideoFrames::extend() {
    const size_t known = m_frames.size();
    reach(m_keyTimes.empty() ? 0 : m_keyTimes.back());
    return m_frames.size() > known;
}

bool MuxedVideoFrames::seekTo(uint64_t frame) {
    AVFormatContext *context = m_reader->context();
    const Place &wanted = m_places[frame];
    if (wanted.position >= 0 && av_seek_frame(context, -1, wanted.position, AVSEEK_FLAG_BYTE) >= 0 &&
        nextPacket(*m_reader, m_packet) && m_packet->pos == wanted.position) {
        return true;
    }
    if (av_seek_frame(context, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    for (uint64_t at = 0; at <= frame; ++at) {
        if (!nextPacket(*m_reader, m_packet)) {
            return false;
        }
    }
    return true;
}

OSErr MuxedVideoFrames::read(uint64_t frame, Handle bytes) {
    if (frame >= m_places.size() || bytes == nullptr) {
        return paramErr;
    }
    const bool read = frame == m_next ? nextPacket(*m_reader, m_packet) : seekTo(frame);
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
    const AVCodecParameters &codec = *m_reader->context()->streams[m_stream]->codecpar;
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
