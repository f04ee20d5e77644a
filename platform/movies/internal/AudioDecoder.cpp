/*
 * Turns the sound of one media into planar doubles, either by reading PCM words straight out of
 * the sample table's chunks or by passing packets through libavcodec. makeAudioDecoder picks the
 * route: MPEG media gets a demuxer, linear PCM of a usable width gets PCMDecoder, and the rest
 * gets a codec fed from the sample table. CodecDecoder sees just a PacketFeed, so both packet
 * sources share its timing, gap and overlap handling. PCMDecoder and SampleTableFeed hold a
 * reference to the MediaRecord, which therefore has to outlive them. A seek sets the position and
 * each read moves it on by the frames it returns, which may be fewer than asked for.
 */
#include "platform/movies/internal/AudioDecoder.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MoviesErrors.h"
#include "platform/movies/SoundDescription.h"
#include "platform/movies/internal/BigEndian.h"
#include "platform/movies/internal/ContainerImport.h"
#include "platform/movies/internal/DescriptionLayout.h"
#include "platform/movies/internal/MovieModel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::movies::internal {

namespace {

// The first character lands in the top byte, so "esds" gives 0x65736473, the value loadBig32 reads
// from the same four bytes in a file. The uint8_t casts keep a character above 127 from spreading
// its sign into the higher bytes.
constexpr OSType kFourCC(const char (&code)[5]) {
    return OSType(uint8_t(code[0])) << 24 | OSType(uint8_t(code[1])) << 16 | OSType(uint8_t(code[2])) << 8 |
           OSType(uint8_t(code[3]));
}

// How far before an asked frame a compressed stream restarts: two AAC
// packets, so the frame's overlap with the one before it is decoded too.
constexpr int64_t kPreroll = 2048;
// The most PCM frames one read takes from the file.
constexpr size_t kPCMRead = 8192;

// The source of the bytes a description's data reference names.
const ByteSource *sourceOf(const MediaRecord &media, uint32_t descriptionIndex) {
    // Descriptions are indexed from 0 here but data references from 1, with 0 meaning none:
    // reference 1 is dataReferences[0]. Callers must test the result for null before reading.
    if (descriptionIndex >= media.descriptions.size()) {
        return nullptr;
    }
    const uint16_t reference = media.descriptions[descriptionIndex].dataRefIndex();
    if (reference == 0 || reference > media.dataReferences.size()) {
        return nullptr;
    }
    return media.dataReferences[reference - 1u].source.get();
}

// How a PCM sample is stored.
struct PCMLayout {
    UInt32 bytes = 0; // per sample
    bool isFloat = false;
    bool bigEndian = true;
    bool isUnsigned = false;
};

// The integer stored at at, of the layout's byte count and order.
uint64_t loadWord(const unsigned char *at, const PCMLayout &layout) {
    // The bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order. Bytes
    // beyond the layout's count stay zero, which decodePCM relies on when it sign-extends.
    uint64_t word = 0;
    if (layout.bigEndian) {
        for (UInt32 index = 0; index < layout.bytes; ++index) {
            word = word << 8 | at[index];
        }
    } else {
        // Testing before the decrement lets the unsigned index visit byte 0 and stop there without
        // wrapping.
        for (UInt32 index = layout.bytes; index-- > 0;) {
            word = word << 8 | at[index];
        }
    }
    return word;
}

// Floats come back as stored, without the scale; integers are multiplied by it, so the scale must
// fit the layout's width.
double decodePCM(const unsigned char *at, const PCMLayout &layout, double scale) {
    const uint64_t word = loadWord(at, layout);
    const UInt32 bits = layout.bytes * 8;
    if (layout.isFloat) {
        if (bits == 32) {
            float value;
            const auto narrow = uint32_t(word);
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        double value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
    if (layout.isUnsigned) {
        // Unsigned samples are centred on half their range. With 8 bits the scale is 1/128, so 0
        // gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
        return double(word) * scale - 1.0;
    }
    // Shifting the sample's top bit up to bit 63 and back copies its sign into the upper bits: the
    // 24-bit word 0x800000 becomes -8388608, which the scale of 2^-23 turns into -1.0.
    const int64_t signedValue = int64_t(word << (64 - bits)) >> (64 - bits);
    return double(signedValue) * scale;
}

// Treats each entry of the sample table as one PCM frame holding a word per channel, so a frame
// number is also a sample number. For 16-bit stereo m_frameBytes is 4 and m_scale is 1/32768.
class PCMDecoder final : public AudioDecoder {
  public:
    PCMDecoder(const MediaRecord &media, const AudioStreamBasicDescription &format, const PCMLayout &layout)
        : AudioDecoder(format.mChannelsPerFrame, format.mSampleRate), m_media(media), m_layout(layout),
          m_frameBytes(layout.bytes * format.mChannelsPerFrame), m_scale(std::ldexp(1.0, 1 - int(layout.bytes * 8))) {}

    void seek(int64_t frame) override { m_next = std::max<int64_t>(frame, 0); }

    size_t read(double *const *planes, size_t count) override {
        const SampleTable &table = m_media.samples;
        SampleLocation where{};
        // The entry's size must be exactly one frame of the layout, because the read below steps
        // through the chunk in units of m_frameBytes. Any mismatch is reported like the end of the
        // media.
        if (uint64_t(m_next) >= table.sampleCount || !table.locate(uint64_t(m_next), where) ||
            where.size != m_frameBytes) {
            return 0;
        }
        // Frames are sure to lie next to each other just within one chunk, so one file read stops
        // at the chunk's end even when count asks for more. Callers loop until they have enough or
        // get 0.
        const size_t frames = std::min({count, kPCMRead, framesLeftInChunk(uint64_t(m_next))});
        const ByteSource *source = sourceOf(m_media, where.descriptionIndex);
        m_bytes.resize(frames * m_frameBytes);
        // m_next has not moved yet, so after a failed read the position is still the frame that
        // could not be read.
        if (source == nullptr || !source->read(where.offset, m_bytes.data(), m_bytes.size())) {
            return 0;
        }
        const unsigned char *at = m_bytes.data();
        if (m_layout.bytes == 2 && m_layout.bigEndian && !m_layout.isUnsigned) {
            // The common case, 'twos', without the general loop.
            for (size_t frame = 0; frame < frames; ++frame) {
                // There is no test for floats because pcmLayoutOf accepts them at 4 or 8 bytes and
                // not at 2. The cast to int16_t restores the sign: FF 00 becomes -256.
                for (UInt32 channel = 0; channel < channels(); ++channel, at += 2) {
                    planes[channel][frame] = double(int16_t(uint16_t(at[0] << 8 | at[1]))) * m_scale;
                }
            }
            m_next += int64_t(frames);
            return frames;
        }
        for (size_t frame = 0; frame < frames; ++frame) {
            for (UInt32 channel = 0; channel < channels(); ++channel, at += m_layout.bytes) {
                planes[channel][frame] = decodePCM(at, m_layout, m_scale);
            }
        }
        m_next += int64_t(frames);
        return frames;
    }

  private:
    // Finds the last run that starts at or before the sample. In a run starting at sample 100 with
    // 10 samples per chunk, sample 123 is 3 into its chunk and 7 are left. The step back from
    // upper_bound needs such a run to exist and the modulo needs a nonzero samplesPerChunk, so
    // read calls this after locate has accepted the sample.
    size_t framesLeftInChunk(uint64_t sample) const {
        const std::vector<ChunkRun> &runs = m_media.samples.chunkRuns;
        auto after = std::upper_bound(runs.begin(), runs.end(), sample,
                                      [](uint64_t value, const ChunkRun &run) { return value < run.firstSample; });
        const ChunkRun &run = *(after - 1);
        const uint64_t intoChunk = (sample - run.firstSample) % run.samplesPerChunk;
        // The last chunk may be described as longer than the samples that remain, so the count is
        // capped by the end of the table too.
        return size_t(std::min<uint64_t>(run.samplesPerChunk - intoChunk, m_media.samples.sampleCount - sample));
    }

    const MediaRecord &m_media;
    PCMLayout m_layout;
    UInt32 m_frameBytes;
    double m_scale; // of an integer sample to [-1, 1)
    int64_t m_next = 0;
    std::vector<unsigned char> m_bytes;
};

// Where a codec decoder's packets come from.
class PacketFeed {
  public:
    virtual ~PacketFeed() = default;
    // The unit of the packets' times.
    virtual AVRational timeBase() const = 0;
    // The time of the media's first frame.
    virtual int64_t origin() const = 0;
    // The next packet is one at or before the time.
    virtual void restart(int64_t time) = 0;
    // Puts the next packet, with its time, into packet; false at the end or
    // where its bytes cannot be read.
    virtual bool next(AVPacket *packet) = 0;
};

// The samples of a media's sample table, read through its data references.
class SampleTableFeed final : public PacketFeed {
  public:
    explicit SampleTableFeed(const MediaRecord &media) : m_media(media) {}

    // The floor of 1 keeps the denominator positive for the av_rescale_q calls made with this
    // unit.
    AVRational timeBase() const override { return AVRational{1, std::max(m_media.timeScale, 1)}; }
    int64_t origin() const override { return 0; }

    void restart(int64_t time) override {
        // A time that no sample covers puts the feed at its end, so the following next returns
        // false and the decoder drains.
        if (!m_media.samples.sampleAt(time, m_next)) {
            m_next = m_media.samples.sampleCount;
        }
    }

    bool next(AVPacket *packet) override {
        const SampleTable &table = m_media.samples;
        SampleLocation where{};
        int64_t start = 0;
        int32_t duration = 0;
        if (m_next >= table.sampleCount || !table.locate(m_next, where) || !table.timeOf(m_next, start, duration)) {
            return false;
        }
        const ByteSource *source = sourceOf(m_media, where.descriptionIndex);
        if (source == nullptr || av_new_packet(packet, int(where.size)) < 0) {
            return false;
        }
        // Moves on before the bytes are read, so a sample that cannot be read is not tried again.
        // In that case the packet already owns a buffer although the result is false, and the
        // caller still has to unref it.
        ++m_next;
        packet->pts = start;
        packet->duration = duration;
        return source->read(where.offset, packet->data, where.size);
    }

  private:
    const MediaRecord &m_media;
    uint64_t m_next = 0;
};

// The first sound stream of a muxed MPEG media, through a demuxer of its
// own. The media starts where the container does. A demuxer that seeks
// into the middle of a stream gives broken and repeated packets until it
// finds its way back, so a restart lands a second early, and from the
// first byte when that fails or comes out late.
class MuxedStreamFeed final : public PacketFeed {
  public:
    MuxedStreamFeed(std::unique_ptr<ContainerDemuxer> demuxer, int stream)
        : m_demuxer(std::move(demuxer)), m_stream(stream), m_pending(av_packet_alloc()) {}
    MuxedStreamFeed(const MuxedStreamFeed &) = delete;
    MuxedStreamFeed &operator=(const MuxedStreamFeed &) = delete;
    ~MuxedStreamFeed() override { av_packet_free(&m_pending); }

    AVRational timeBase() const override { return m_demuxer->context()->streams[m_stream]->time_base; }

    // The container's start is in microseconds and is converted to the stream's unit: 500000
    // becomes 45000 at 1/90000. Preferring it to the stream's own start means that sound beginning
    // later than the container is preceded by silence of the right length.
    int64_t origin() const override {
        const AVFormatContext &context = *m_demuxer->context();
        if (context.start_time != AV_NOPTS_VALUE) {
            return av_rescale_q(context.start_time, AVRational{1, AV_TIME_BASE}, timeBase());
        }
        const int64_t start = context.streams[m_stream]->start_time;
        return start == AV_NOPTS_VALUE ? 0 : start;
    }

    void restart(int64_t time) override {
        AVFormatContext *context = m_demuxer->context();
        m_hasPending = false;
        // One second in the stream's unit: at 1/90000 a restart at 270000 aims for 180000.
        const int64_t early = time - av_rescale_q(1, AVRational{1, 1}, timeBase());
        // The upper limit of the seek is early itself, so a later landing point is not asked for.
        // The demuxer may still report success and land elsewhere, which is why a packet is read
        // and its time checked. Targets within the first second skip this and start from the first
        // byte.
        if (m_pending != nullptr && early > origin() &&
            avformat_seek_file(context, m_stream, INT64_MIN, early, early, 0) >= 0 && readOwn(m_pending)) {
            m_hasPending = m_pending->pts != AV_NOPTS_VALUE && m_pending->pts <= early;
        }
        // Starting over from the first byte costs time but not accuracy, since CodecDecoder::read
        // throws away frames that end before its target.
        if (!m_hasPending) {
            av_packet_unref(m_pending);
            avformat_seek_file(context, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
        }
    }

    bool next(AVPacket *packet) override {
        // The packet read by restart has already left the demuxer, so it is handed out first;
        // otherwise the stream would lose it. Moving the reference leaves m_pending blank for the
        // next restart.
        if (m_hasPending) {
            m_hasPending = false;
            av_packet_move_ref(packet, m_pending);
            return true;
        }
        return readOwn(packet);
    }

  private:
    bool readOwn(AVPacket *packet) {
        // Packets of other streams are released before the packet is reused. An error ends the
        // stream just as the end of the file does.
        while (av_read_frame(m_demuxer->context(), packet) >= 0) {
            if (packet->stream_index == m_stream) {
                return true;
            }
            av_packet_unref(packet);
        }
        return false;
    }

    std::unique_ptr<ContainerDemuxer> m_demuxer;
    int m_stream;
    AVPacket *m_pending; // the packet a restart read to check where it landed
    bool m_hasPending = false;
};

// Compressed sound through libavcodec. A decoded frame stands where its
// time puts it, else right after the one before; a gap before it is
// silence and an overlap with the one before is dropped.
class CodecDecoder final : public AudioDecoder {
  public:
    // The context must already be open, as the channel count and rate are copied from it once and
    // stay fixed for the decoder's life. The decoder takes over both the feed and the context.
    CodecDecoder(std::unique_ptr<PacketFeed> feed, AVCodecContext *context)
        : AudioDecoder(UInt32(context->ch_layout.nb_channels), context->sample_rate), m_feed(std::move(feed)),
          m_context(context), m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {
        // Frame times come back in this unit, which decodeNext assumes when it converts them to
        // media frames.
        m_context->pkt_timebase = m_feed->timeBase();
    }
    CodecDecoder(const CodecDecoder &) = delete;
    CodecDecoder &operator=(const CodecDecoder &) = delete;
    ~CodecDecoder() override {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }

    void seek(int64_t frame) override {
        m_target = std::max<int64_t>(frame, 0);
        // An ask for frame 5000 restarts at 2952; read then decodes and discards what lies
        // between.
        const int64_t restart = std::max<int64_t>(m_target - kPreroll, 0);
        m_feed->restart(m_feed->origin() + av_rescale_q(restart, frameUnit(), m_feed->timeBase()));
        // Until a frame arrives, the decoder claims an empty frame at the restart point. A first
        // frame without a time of its own is placed there.
        m_decodedStart = restart;
        m_decodedFrames = 0;
        m_ended = false;
        // Drops what the codec has buffered from the old position. It also takes a codec that was
        // drained at the end of the stream back to accepting packets.
        avcodec_flush_buffers(m_context);
    }

    size_t read(double *const *planes, size_t count) override {
        // Decodes until the held frame ends after the target. A frame covering 3976 to 5000 is
        // dropped for target 5000, because its last sample is 4999.
        while (m_decodedStart + int64_t(m_decodedFrames) <= m_target) {
            if (!decodeNext()) {
                return 0;
            }
        }
        // The held frame begins after the target, so the space before it is filled first. With a
        // start of 6000, a target of 5000 and a count of 512 this returns 512 zeros; the frame
        // stays in m_frame until later reads reach it.
        if (m_decodedStart > m_target) {
            const auto frames = size_t(std::min<int64_t>(m_decodedStart - m_target, int64_t(count)));
            for (UInt32 channel = 0; channel < channels(); ++channel) {
                std::fill_n(planes[channel], frames, 0.0);
            }
            m_target += int64_t(frames);
            return frames;
        }
        // Skips what lies before the target, either preroll or an overlap already delivered. A
        // frame of 1024 starting at 4976 gives up its first 24 samples for target 5000 and has
        // 1000 left.
        const auto used = size_t(m_target - m_decodedStart);
        const size_t frames = std::min(count, m_decodedFrames - used);
        for (UInt32 channel = 0; channel < channels(); ++channel) {
            copyChannel(channel, used, planes[channel], frames);
        }
        m_target += int64_t(frames);
        return frames;
    }

  private:
    AVRational frameUnit() const { return AVRational{1, m_context->sample_rate}; }

    // Decodes the next frame of the stream into m_frame.
    bool decodeNext() {
        // The end of the previous frame is kept, since a frame without a time begins there. The
        // count is cleared because receiving overwrites m_frame, and a failure must leave nothing
        // for read to copy.
        const int64_t end = m_decodedStart + int64_t(m_decodedFrames);
        m_decodedFrames = 0;
        for (;;) {
            // Receiving comes before sending because one packet can yield several frames; EAGAIN
            // is the codec's request for another packet.
            const int received = avcodec_receive_frame(m_context, m_frame);
            if (received == 0) {
                // The caller's planes and the strides in copyChannel are sized by channels(), so a
                // stream that changes its channel count ends here.
                if (m_frame->ch_layout.nb_channels != int(channels())) {
                    return false;
                }
                // Subtracting the origin makes the time relative to the media's start: 90000 units
                // of 1/90000 past it is frame 44100 at 44100 Hz.
                m_decodedStart = m_frame->pts == AV_NOPTS_VALUE
                                     ? end
                                     : av_rescale_q(m_frame->pts - m_feed->origin(), m_feed->timeBase(), frameUnit());
                m_decodedFrames = size_t(m_frame->nb_samples);
                return true;
            }
            if (received != AVERROR(EAGAIN) || m_ended) {
                return false;
            }
            // A packet the codec refuses (the broken one a seek into a
            // stream may land on) is left out.
            if (m_feed->next(m_packet)) {
                avcodec_send_packet(m_context, m_packet);
            } else {
                // The null packet starts draining, which brings out frames the codec still holds.
                // m_ended keeps it from being sent twice; after the last frame the receive call
                // returns an end code and the loop stops.
                m_ended = true;
                avcodec_send_packet(m_context, nullptr);
            }
            // Runs even when next returned false, since a sample-table feed may have allocated the
            // packet before its read failed.
            av_packet_unref(m_packet);
        }
    }

    // Planar frames keep each channel in its own plane, while packed frames interleave them all in
    // plane 0. For packed stereo with 10 frames used, channel 1 starts at sample 21 and advances
    // by 2. Both numbers count samples, not bytes, because the pointer is cast before they are
    // added.
    void copyChannel(UInt32 channel, size_t used, double *into, size_t frames) const {
        const auto format = AVSampleFormat(m_frame->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const size_t step = planar ? 1 : channels();
        const uint8_t *base = m_frame->extended_data[planar ? channel : 0];
        const size_t first = used * step + (planar ? 0 : channel);
        // Reducing the format to its packed form lets one case serve both arrangements, as step
        // and first already account for the difference.
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT:
            return convert(reinterpret_cast<const float *>(base) + first, step, 1.0, into, frames);
        case AV_SAMPLE_FMT_DBL:
            return convert(reinterpret_cast<const double *>(base) + first, step, 1.0, into, frames);
        case AV_SAMPLE_FMT_S16:
            return convert(reinterpret_cast<const int16_t *>(base) + first, step, 1.0 / 32768.0, into, frames);
        case AV_SAMPLE_FMT_S32:
            return convert(reinterpret_cast<const int32_t *>(base) + first, step, 1.0 / 2147483648.0, into, frames);
        default:
            // A sample format without a case becomes silence of the same length, so the frames
            // after it keep their places.
            std::fill_n(into, frames, 0.0);
            return;
        }
    }

    template <class Sample>
    static void convert(const Sample *from, size_t step, double scale, double *into, size_t frames) {
        for (size_t frame = 0; frame < frames; ++frame) {
            into[frame] = double(from[frame * step]) * scale;
        }
    }

    std::unique_ptr<PacketFeed> m_feed;
    AVCodecContext *m_context;
    AVPacket *m_packet;
    AVFrame *m_frame;
    int64_t m_target = 0;       // the next frame a read delivers
    int64_t m_decodedStart = 0; // the media frame of m_frame's first sample
    size_t m_decodedFrames = 0; // frames in m_frame
    bool m_ended = false;
};

// The payload of the first atom of the type among the atoms in
// [at, end), searching inside 'wave' atoms as well.
bool findNested(const unsigned char *at, const unsigned char *end, OSType type, const unsigned char *&payload,
                size_t &size) {
    // Each atom starts with a 4-byte size, which includes the 8-byte header, and a 4-byte type.
    while (end - at >= 8) {
        const uint32_t atomSize = loadBig32(at);
        // A size under 8 would not carry the walk past its own header, and 0 would loop forever.
        // Such an atom, or one larger than what is left, ends the search at this level.
        if (atomSize < 8 || atomSize > size_t(end - at)) {
            return false;
        }
        const OSType atomType = loadBig32(at + 4);
        if (atomType == type) {
            payload = at + 8;
            size = atomSize - 8;
            return true;
        }
        // The recursion is confined to the inside of the 'wave' atom and gets at least 8 bytes
        // fewer each time, so it comes to an end. If nothing is found there, the walk goes on with
        // the next sibling.
        if (atomType == kFourCC("wave") && findNested(at + 8, at + atomSize, type, payload, size)) {
            return true;
        }
        at += atomSize;
    }
    return false;
}

// An MPEG-4 descriptor's tag and length at at; false when it runs past end.
bool readDescriptor(const unsigned char *&at, const unsigned char *end, uint8_t &tag, size_t &length) {
    if (at >= end) {
        return false;
    }
    tag = *at++;
    length = 0;
    // The length comes in up to four bytes of 7 bits each, and a set top bit means another byte
    // follows: 81 00 is 128. A fourth byte that still has the bit set is refused. at has moved
    // even when the result is false.
    for (int count = 0; count < 4 && at < end; ++count) {
        const uint8_t byte = *at++;
        length = length << 7 | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0) {
            return length <= size_t(end - at);
        }
    }
    return false;
}

// The object type and decoder configuration of an 'esds' payload.
bool parseElementaryStream(const unsigned char *at, size_t size, uint8_t &objectType, std::vector<uint8_t> &config) {
    const unsigned char *end = at + size;
    at += 4; // version and flags
    uint8_t tag = 0;
    size_t length = 0;
    // The descriptor with tag 3 must hold at least the two bytes and the flags byte read next.
    if (at > end || !readDescriptor(at, end, tag, length) || tag != 3 || length < 3) {
        return false;
    }
    const uint8_t flags = at[2];
    at += 3;
    // The flags announce optional fields in a fixed order: two bytes, then a string preceded by
    // its length byte, then two bytes. They have to be skipped in that order to reach the
    // descriptor with tag 4, and the check after them catches a position beyond the end.
    at += (flags & 0x80u) ? 2 : 0;
    if (flags & 0x40u) {
        at += at < end ? 1 + *at : 0;
    }
    at += (flags & 0x20u) ? 2 : 0;
    if (at > end || !readDescriptor(at, end, tag, length) || tag != 4 || length < 13) {
        return false;
    }
    objectType = at[0];
    // The tag 5 descriptor is nested in this one, after 13 fixed bytes, so its length is checked
    // against this end and not the payload's.
    const unsigned char *configEnd = at + length;
    at += 13;
    // A missing configuration is no failure: config stays empty and the codec is opened without
    // extradata.
    if (readDescriptor(at, configEnd, tag, length) && tag == 5) {
        config.assign(at, at + length);
    }
    return true;
}

// The format code alone does not settle the codec for MPEG-4 sound, which may also carry MP3, so
// the object type inside 'esds' decides. config is filled in that branch alone.
AVCodecID codecFor(OSType format, const unsigned char *atoms, const unsigned char *end, std::vector<uint8_t> &config) {
    switch (format) {
    case kFourCC("ac-3"):
        return AV_CODEC_ID_AC3;
    case kFourCC(".mp3"):
        return AV_CODEC_ID_MP3;
    case kAudioFormatMPEG4AAC: {
        const unsigned char *payload = nullptr;
        size_t size = 0;
        uint8_t objectType = 0;
        if (!findNested(atoms, end, kFourCC("esds"), payload, size) ||
            !parseElementaryStream(payload, size, objectType, config)) {
            return AV_CODEC_ID_NONE;
        }
        if (objectType == 0x40 || (objectType >= 0x66 && objectType <= 0x68)) {
            return AV_CODEC_ID_AAC;
        }
        return objectType == 0x69 || objectType == 0x6B ? AV_CODEC_ID_MP3 : AV_CODEC_ID_NONE;
    }
    default:
        return AV_CODEC_ID_NONE;
    }
}

// Opens the context, which the decoder then owns (freed on failure).
std::unique_ptr<AudioDecoder> openCodecDecoder(AVCodecContext *context, const AVCodec *codec,
                                               std::unique_ptr<PacketFeed> feed, OSStatus &status) {
    // The channel count and rate are checked after opening, since the codec may have replaced them
    // with values from its configuration and CodecDecoder copies them from here. On failure the
    // feed is destroyed together with the context.
    if (avcodec_open2(context, codec, nullptr) < 0 || context->ch_layout.nb_channels < 1 || context->sample_rate < 1) {
        avcodec_free_context(&context);
        status = invalidMedia;
        return nullptr;
    }
    status = noErr;
    return std::make_unique<CodecDecoder>(std::move(feed), context);
}

std::unique_ptr<AudioDecoder> makeCodecDecoder(const MediaRecord &media, const AudioStreamBasicDescription &format,
                                               const std::vector<uint8_t> &view, size_t headerSize, OSStatus &status) {
    std::vector<uint8_t> config;
    // The extension atoms follow the fixed header. The min turns a view shorter than its header
    // into an empty range, in which findNested finds nothing.
    const AVCodecID id =
        codecFor(format.mFormatID, view.data() + std::min(headerSize, view.size()), view.data() + view.size(), config);
    const AVCodec *codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    AVCodecContext *context = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
    if (context == nullptr) {
        status = noCodecErr;
        return nullptr;
    }
    // Starting values from the description, for codecs that take them from the caller; opening the
    // codec may change them.
    context->sample_rate = int(format.mSampleRate);
    av_channel_layout_default(&context->ch_layout, int(format.mChannelsPerFrame));
    if (!config.empty()) {
        // The buffer comes from libavutil's allocator because avcodec_free_context releases it.
        // The zeroed padding is required by libavcodec, whose bit readers may run past the
        // configuration's end.
        context->extradata = static_cast<uint8_t *>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata != nullptr) {
            std::memcpy(context->extradata, config.data(), config.size());
            context->extradata_size = int(config.size());
        }
    }
    return openCodecDecoder(context, codec, std::make_unique<SampleTableFeed>(media), status);
}

std::unique_ptr<AudioDecoder> makeMuxedDecoder(const MediaRecord &media, OSStatus &status) {
    std::unique_ptr<ContainerDemuxer> demuxer = openMuxedStreams(media);
    // A container that cannot be opened and one without sound both end up as -1 and are reported
    // as invalidMedia.
    const int stream = demuxer == nullptr ? -1 : demuxer->firstStream(AVMEDIA_TYPE_AUDIO);
    if (stream < 0) {
        status = invalidMedia;
        return nullptr;
    }
    const AVCodecParameters *parameters = demuxer->context()->streams[stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext *context = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
    if (context == nullptr) {
        status = noCodecErr;
        return nullptr;
    }
    // The parameters belong to the demuxer's context, so they are copied before the demuxer is
    // moved into the feed.
    if (avcodec_parameters_to_context(context, parameters) < 0) {
        avcodec_free_context(&context);
        status = invalidMedia;
        return nullptr;
    }
    return openCodecDecoder(context, codec, std::make_unique<MuxedStreamFeed>(std::move(demuxer), stream), status);
}

bool pcmLayoutOf(const AudioStreamBasicDescription &format, PCMLayout &layout) {
    const UInt32 bits = format.mBitsPerChannel;
    // Rounds up to whole bytes, so 20-bit samples take 3 bytes and 12-bit samples take 2.
    layout.bytes = (bits + 7) / 8;
    if (format.mFormatID != kAudioFormatLinearPCM) {
        return false;
    }
    layout.isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    layout.bigEndian = (format.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
    layout.isUnsigned = !layout.isFloat && (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) == 0;
    // Linear PCM of another width is turned down here, and makeAudioDecoder passes it on to
    // makeCodecDecoder, where codecFor has no case for it and the status becomes noCodecErr.
    if (layout.isFloat) {
        return layout.bytes == 4 || layout.bytes == 8;
    }
    return layout.bytes >= 1 && layout.bytes <= 4;
}

// Gives the offset of the first extension atom, which depends on the description's version:
// version 1 adds 16 bytes to the basic struct and version 2 has a struct of its own. A view too
// short for the basic struct counts as all header, which leaves no atoms.
size_t soundHeaderSize(const std::vector<uint8_t> &view) {
    if (view.size() < sizeof(SoundDescription)) {
        return view.size();
    }
    SInt16 version = 0;
    std::memcpy(&version, view.data() + offsetof(SoundDescription, version), sizeof version);
    return version == 2   ? sizeof(SoundDescriptionV2)
           : version == 1 ? sizeof(SoundDescription) + 16
                          : sizeof(SoundDescription);
}

} // namespace

// The handle holds a copy of the converted description, so disposing of it does not touch the
// media.
SoundDescriptionHandle firstSoundDescription(const MediaRecord &media) {
    if (media.descriptions.empty()) {
        return nullptr;
    }
    const std::vector<uint8_t> view = hostView(media.mediaType, media.descriptions.front().stored);
    Handle handle = NewHandle(Size(view.size()));
    if (handle != nullptr) {
        std::memcpy(*handle, view.data(), view.size());
    }
    return reinterpret_cast<SoundDescriptionHandle>(handle);
}

std::unique_ptr<AudioDecoder> makeAudioDecoder(const MediaRecord &media, OSStatus &status) {
    if (media.mediaType == MPEGMediaType) {
        return makeMuxedDecoder(media, status);
    }
    // Set in advance for the early returns below; each later route sets its own status.
    status = invalidMedia;
    SoundDescriptionHandle description = firstSoundDescription(media);
    if (description == nullptr) {
        return nullptr;
    }
    AudioStreamBasicDescription format{};
    const OSStatus read = KestoSoundDescriptionGetProperty(description, kKestoPropertyClass_SoundDescription,
                                                           kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                                           sizeof format, &format, nullptr);
    const auto *bytes = reinterpret_cast<const uint8_t *>(*description);
    // The bytes are copied out before the handle is disposed of, because the codec route still
    // needs the extension atoms behind the header.
    const std::vector<uint8_t> view(bytes, bytes + GetHandleSize(reinterpret_cast<Handle>(description)));
    DisposeHandle(reinterpret_cast<Handle>(description));
    // Written as a negated comparison so that a rate that is not a number is refused along with
    // zero and negative ones.
    if (read != noErr || format.mChannelsPerFrame < 1 || !(format.mSampleRate > 0.0)) {
        return nullptr;
    }
    PCMLayout layout;
    if (pcmLayoutOf(format, layout)) {
        status = noErr;
        return std::make_unique<PCMDecoder>(media, format, layout);
    }
    return makeCodecDecoder(media, format, view, soundHeaderSize(view), status);
}

} // namespace platform::movies::internal
