/*
 * Turns a container that libavformat can demux into tracks of a movie record. importContainer
 * clears the movie, opens a demuxer and picks a path by format name: MPEG streams become one track
 * whose samples merely cover the bytes, while other containers are scanned packet by packet and
 * each kept stream gets a track. The table builders turn the scanned packets into chunks, sizes,
 * times, display offsets and sync samples. A scan uses up the demuxer's read position, so each
 * import scans its demuxer at most once. Samples reach the container through the first data
 * reference and bytes kept in memory through a second.
 */
#include "platform/movies/internal/ContainerImport.h"

#include "platform/movies/ImageCompression.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/Movies.h"
#include "platform/movies/SoundDescription.h"
#include "platform/movies/internal/BigEndian.h"
#include "platform/movies/internal/Codecs.h"
#include "platform/movies/internal/DescriptionLayout.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace platform::movies::internal {

namespace {

constexpr int32_t kMovieTimeScale = 600;
constexpr int32_t kMPEGTimeScale = 90000;
// Packet bytes kept in memory, for the whole movie; a stream that needs
// more is left out.
constexpr size_t kMostStoredBytes = size_t(64) << 20;
// A stream with more packets than this is left out.
constexpr size_t kMostPacketsPerStream = size_t(1) << 22;
// How far past a packet's recorded position its bytes may start: the
// container's own header of the chunk (AVI) or key and length (MXF).
constexpr size_t kLocateWindow = 64;
// The muxed MPEG media's samples cover the container in pieces this large.
constexpr uint64_t kMuxedPieceSize = uint64_t(1) << 30;

// The array length of 5 counts the literal's terminator, so a literal that is not four characters
// long does not compile. The casts through uint8_t keep a character above 0x7F from spreading its
// sign bit over the others.
constexpr OSType code(const char (&text)[5]) {
    return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 | OSType(uint8_t(text[2])) << 8 |
           OSType(uint8_t(text[3]));
}

// libavformat's tags are four characters in memory order; ours are
// big-endian values.
OSType fromTag(uint32_t tag) {
    // The lowest byte becomes the highest: the characters 'avc1' arrive as 0x31637661 and leave as
    // 0x61766331.
    return OSType(tag & 0xFF) << 24 | OSType((tag >> 8) & 0xFF) << 16 | OSType((tag >> 16) & 0xFF) << 8 |
           OSType(tag >> 24);
}

// The match is exact and decides the import path. A container newly allowed in the demuxer goes
// through the per-stream scan unless its name is added here.
bool isMuxedMPEG(std::string_view format) { return format == "mpeg" || format == "mpegts" || format == "mpegvideo"; }

// Packet bytes that the container does not store whole in one place.
class StoredBytes final : public ByteSource {
  public:
    explicit StoredBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool read(uint64_t offset, void *into, size_t count) const override {
        return MemoryByteSource(m_bytes.data(), m_bytes.size()).read(offset, into, count);
    }

  private:
    std::vector<uint8_t> m_bytes;
};

struct Packet {
    int64_t dts;      // in the stream's time base; AV_NOPTS_VALUE when unknown
    int64_t pts;      // likewise
    int64_t duration; // in the stream's time base; 0 when unknown
    uint64_t offset;  // in the container, or in the stream's stored bytes
    uint32_t size;
    // Tells what offset counts from, and later selects the sample's description: index 1 when set,
    // index 0 otherwise.
    bool stored;
    bool key;
};

// Scans are kept in a vector at the stream's own index, so a packet's stream_index finds its
// entry. A null stream marks both one that was never wanted and one dropped during the scan;
// neither yields a track.
struct StreamScan {
    const AVStream *stream = nullptr; // null: not imported
    std::vector<Packet> packets;
    std::vector<uint8_t> stored;
};

struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// Finds where a packet's bytes lie whole in the container: at its recorded
// position or a little after it.
class PacketLocator {
  public:
    explicit PacketLocator(const ByteSource &source) : m_source(source) {}

    // Compares the packet's data with the container at the recorded position and then one byte
    // further at a time. With pos 1000 and 8 bytes of chunk header before the data, the match
    // comes at shift 8 and offset is 1008. On false, offset keeps its old value.
    bool locate(const AVPacket &packet, uint64_t &offset) {
        const uint64_t end = m_source.size();
        // libavformat gives a pos of -1 when the position is unknown.
        if (packet.pos < 0 || uint64_t(packet.pos) >= end) {
            return false;
        }
        const auto at = uint64_t(packet.pos);
        const auto size = size_t(packet.size);
        // Near the end the window is cut to what is left: a 500-byte packet at 1000 in a container
        // of 1520 bytes gets a window of 520, so shifts 0 to 20 are tried. A window smaller than
        // the packet cannot hold it.
        const auto window = size_t(std::min<uint64_t>(size + kLocateWindow, end - at));
        if (window < size) {
            return false;
        }
        m_window.resize(window);
        if (!m_source.read(at, m_window.data(), window)) {
            return false;
        }
        for (size_t shift = 0; shift + size <= window; ++shift) {
            if (std::memcmp(m_window.data() + shift, packet.data, size) == 0) {
                offset = at + shift;
                return true;
            }
        }
        return false;
    }

  private:
    const ByteSource &m_source;
    // A member rather than a local, so its allocation is reused from packet to packet.
    std::vector<uint8_t> m_window;
};

// A caller that keeps a running total of stored bytes must subtract this stream's share first,
// because its size is gone afterwards.
void dropStream(StreamScan &scan) {
    scan.stream = nullptr;
    scan.packets = {};
    scan.stored = {};
}

// Reads every packet of the streams to import. With a locator each packet
// gets its place in the container, or in memory when it has none there. A
// read error ends the scan: the packets before it are kept.
void scanPackets(const ContainerDemuxer &demuxer, std::vector<StreamScan> &scans, PacketLocator *locator) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (packet == nullptr) {
        throw std::bad_alloc();
    }
    size_t storedTotal = 0;
    // The result is negative at the end of the container as well as on an error, so both end the
    // loop alike.
    while (av_read_frame(demuxer.context(), packet.get()) >= 0) {
        const auto index = size_t(packet->stream_index);
        // libavformat may add streams while it reads, so an index can lie past the entries made
        // before the scan; such packets are skipped, as are empty ones.
        if (index < scans.size() && scans[index].stream != nullptr && packet->size > 0) {
            StreamScan &scan = scans[index];
            Packet record{packet->dts,
                          packet->pts,
                          std::max<int64_t>(packet->duration, 0),
                          0,
                          uint32_t(packet->size),
                          false,
                          (packet->flags & AV_PKT_FLAG_KEY) != 0};
            // Without a locator no bytes are copied and the offset stays 0, which is enough for a
            // scan that only adds up durations.
            if (locator != nullptr && !locator->locate(*packet, record.offset)) {
                record.stored = true;
                record.offset = scan.stored.size();
                // The limit is shared by all streams, and the stream that would cross it is the
                // one dropped. If one stream holds 40 MiB and another 24 MiB, the next stored
                // packet of the second drops it, and the total falls back to 40 MiB for the first
                // to go on with.
                if (storedTotal + record.size > kMostStoredBytes) {
                    storedTotal -= scan.stored.size();
                    dropStream(scan);
                    // The continue skips the release at the end of the loop, so the packet is
                    // released here.
                    av_packet_unref(packet.get());
                    continue;
                }
                scan.stored.insert(scan.stored.end(), packet->data, packet->data + packet->size);
                storedTotal += record.size;
            }
            // If this packet's bytes were just stored, they are already in both scan.stored and
            // the total, so subtracting the whole size takes them back too.
            if (scan.packets.size() == kMostPacketsPerStream) {
                storedTotal -= scan.stored.size();
                dropStream(scan);
            } else {
                scan.packets.push_back(record);
            }
        }
        av_packet_unref(packet.get());
    }
}

// One frame's duration in the stream's time base; 0 when the stream has no
// frame rate.
int64_t frameDuration(const AVStream &stream) {
    const AVRational rate =
        stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0) {
        return 0;
    }
    // At 25 frames a second and a time base of 1/90000 this gives 3600.
    return av_rescale_q(1, av_inv_q(rate), stream.time_base);
}

// Gives each packet without a duration the time to the next one, else a
// frame, else one unit.
void fillDurations(StreamScan &scan) {
    const int64_t fallback = std::max<int64_t>(frameDuration(*scan.stream), 1);
    std::vector<Packet> &packets = scan.packets;
    for (size_t i = 0; i < packets.size(); ++i) {
        Packet &packet = packets[i];
        if (packet.duration > 0) {
            continue;
        }
        // Only a decode time that moves forward counts. For packets without durations at dts 0,
        // 3600 and 3600, the first gets 3600; the second, whose successor does not advance, and
        // the last, which has none, get the fallback.
        const bool known = i + 1 < packets.size() && packet.dts != AV_NOPTS_VALUE &&
                           packets[i + 1].dts != AV_NOPTS_VALUE && packets[i + 1].dts > packet.dts;
        packet.duration = known ? packets[i + 1].dts - packet.dts : fallback;
    }
}

// Linear PCM as the sound description names it; format 0 where a version
// 2 'lpcm' description is needed.
struct PCMFormat {
    AVCodecID codec;
    OSType format;
    UInt32 bits;
    UInt32 flags;
};

constexpr UInt32 kSigned = kAudioFormatFlagIsSignedInteger;
constexpr UInt32 kBig = kAudioFormatFlagIsBigEndian;
constexpr UInt32 kFloat = kAudioFormatFlagIsFloat;
// Looked up by codec id alone. A sound codec missing from this table is imported with one sample a
// packet instead of one a frame.
constexpr PCMFormat kPCMFormats[] = {
    {AV_CODEC_ID_PCM_U8, kSoundFormatOffsetBinary, 8, 0},
    {AV_CODEC_ID_PCM_S8, kSoundFormatTwos, 8, kSigned},
    {AV_CODEC_ID_PCM_S16BE, kSoundFormatTwos, 16, kSigned | kBig},
    {AV_CODEC_ID_PCM_S16LE, kSoundFormatSowt, 16, kSigned},
    {AV_CODEC_ID_PCM_S24BE, 0, 24, kSigned | kBig},
    {AV_CODEC_ID_PCM_S24LE, 0, 24, kSigned},
    {AV_CODEC_ID_PCM_S32BE, 0, 32, kSigned | kBig},
    {AV_CODEC_ID_PCM_S32LE, 0, 32, kSigned},
    {AV_CODEC_ID_PCM_F32BE, 0, 32, kFloat | kBig},
    {AV_CODEC_ID_PCM_F32LE, 0, 32, kFloat},
    {AV_CODEC_ID_PCM_F64BE, 0, 64, kFloat | kBig},
    {AV_CODEC_ID_PCM_F64LE, 0, 64, kFloat},
};

const PCMFormat *pcmFormatOf(const AVCodecParameters &parameters) {
    // The channel count goes into the frame size, which later divides packet sizes, and the rate
    // becomes the media's time scale, so neither may be zero.
    if (parameters.ch_layout.nb_channels < 1 || parameters.sample_rate < 1) {
        return nullptr;
    }
    for (const PCMFormat &format : kPCMFormats) {
        if (format.codec == parameters.codec_id) {
            return &format;
        }
    }
    return nullptr;
}

// Keeps the container's own tag when the movie tables map it to the same codec, else takes the
// table's tag for the codec. When the table has none, the container's tag is passed on as it is,
// even if it is 0.
OSType codecTypeFrom(const AVCodecTag *table, const AVCodecParameters &parameters) {
    const AVCodecTag *const tables[] = {table, nullptr};
    if (parameters.codec_tag != 0 && av_codec_get_id(tables, parameters.codec_tag) == parameters.codec_id) {
        return fromTag(parameters.codec_tag);
    }
    const unsigned tag = av_codec_get_tag(tables, parameters.codec_id);
    return fromTag(tag != 0 ? tag : parameters.codec_tag);
}

// Our codec type of a video stream: the movie file's code for its codec.
OSType videoCodecType(const AVCodecParameters &parameters) {
    // The codec id is the same for all these DV forms, so the frame height and, at 576 lines, the
    // chroma layout choose the code. Other heights fall through to the table lookup.
    if (parameters.codec_id == AV_CODEC_ID_DVVIDEO && parameters.height == 480) {
        return code("dvc ");
    }
    if (parameters.codec_id == AV_CODEC_ID_DVVIDEO && parameters.height == 576) {
        return parameters.format == AV_PIX_FMT_YUV420P ? code("dvcp") : code("dvpp");
    }
    // The raw video codec id does not tell the byte order of packed 4:2:2, so the pixel format
    // does.
    if (parameters.codec_id == AV_CODEC_ID_RAWVIDEO && parameters.format == AV_PIX_FMT_UYVY422) {
        return code("2vuy");
    }
    if (parameters.codec_id == AV_CODEC_ID_RAWVIDEO && parameters.format == AV_PIX_FMT_YUYV422) {
        return code("yuvs");
    }
    return codecTypeFrom(avformat_get_mov_video_tags(), parameters);
}

// 40000 becomes 32767 and a negative value 0. The upper limit also lets callers shift the result
// left by 16 into a signed 32-bit fixed-point number without overflow.
SInt16 clampedDimension(int value) { return SInt16(std::clamp(value, 0, int(INT16_MAX))); }

std::vector<uint8_t> imageDescription(const AVCodecParameters &parameters, SInt16 dataRefIndex) {
    ImageDescription description{};
    description.idSize = sizeof description;
    description.cType = videoCodecType(parameters);
    description.dataRefIndex = dataRefIndex;
    description.width = clampedDimension(parameters.width);
    description.height = clampedDimension(parameters.height);
    // 72 dots an inch in 16.16 fixed point.
    description.hRes = description.vRes = 72 << 16;
    description.frameCount = 1;
    if (const char *name = imageCodecName(description.cType)) {
        // The name field is a Pascal string: its first byte is the length, so at most one byte
        // less than the field is copied.
        const size_t length = std::min<size_t>(std::strlen(name), sizeof description.name - 1);
        description.name[0] = UInt8(length);
        std::memcpy(description.name + 1, name, length);
    }
    description.depth = 24;
    description.clutID = -1;
    std::vector<uint8_t> host(sizeof description);
    std::memcpy(host.data(), &description, sizeof description);
    return storedView(VideoMediaType, host);
}

// A bits value of 0 means compressed sound, which is described with compressionID -2 and a nominal
// sample size of 16. PCM passes its real width and gets compressionID 0.
std::vector<uint8_t> soundDescriptionV0(OSType format, const AVCodecParameters &parameters, UInt32 bits,
                                        SInt16 dataRefIndex) {
    SoundDescription description{};
    description.descSize = sizeof description;
    description.dataFormat = format;
    description.dataRefIndex = dataRefIndex;
    description.numChannels = SInt16(std::min(parameters.ch_layout.nb_channels, int(INT16_MAX)));
    description.sampleSize = SInt16(bits);
    description.compressionID = bits == 0 ? SInt16(-2) : SInt16(0);
    // The rate is unsigned 16.16, whose whole part ends at 65535: 44100 becomes 0xAC440000, while
    // 96000 does not fit and is written as 0.
    description.sampleRate =
        parameters.sample_rate > 0 && parameters.sample_rate < 65536 ? UnsignedFixed(parameters.sample_rate) << 16 : 0;
    if (bits == 0) {
        description.sampleSize = 16;
    }
    std::vector<uint8_t> host(sizeof description);
    std::memcpy(host.data(), &description, sizeof description);
    return storedView(SoundMediaType, host);
}

// A version 2 'lpcm' description, through the toolkit's own maker.
std::vector<uint8_t> linearPCMDescription(const PCMFormat &pcm, const AVCodecParameters &parameters,
                                          SInt16 dataRefIndex) {
    const auto channels = UInt32(parameters.ch_layout.nb_channels);
    // Bytes of one frame over all channels: 24-bit stereo gives 2 * 24 / 8 = 6. Each packet of
    // linear PCM is one frame, so the same number serves for both byte counts below.
    const UInt32 frameBytes = channels * pcm.bits / 8;
    const AudioStreamBasicDescription asbd{double(parameters.sample_rate),
                                           kAudioFormatLinearPCM,
                                           pcm.flags | kAudioFormatFlagIsPacked,
                                           frameBytes,
                                           1,
                                           frameBytes,
                                           channels,
                                           pcm.bits,
                                           0};
    SoundDescriptionHandle made = nullptr;
    if (KestoSoundDescriptionCreate(&asbd, nullptr, 0, nullptr, 0,
                                    kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made) != noErr) {
        return soundDescriptionV0(code("lpcm"), parameters, pcm.bits, dataRefIndex);
    }
    // The handle belongs to this function once made, so its bytes are copied out before it is
    // disposed of.
    const auto *bytes = reinterpret_cast<const uint8_t *>(*made);
    std::vector<uint8_t> host(bytes, bytes + GetHandleSize(reinterpret_cast<Handle>(made)));
    DisposeHandle(reinterpret_cast<Handle>(made));
    SoundDescription header;
    std::memcpy(&header, host.data(), sizeof header);
    // The maker is not told the data reference, so the index is patched into the leading fields
    // that it shares with SoundDescription. This happens while the bytes are still in host layout,
    // before storedView.
    header.dataRefIndex = dataRefIndex;
    std::memcpy(host.data(), &header, sizeof header);
    return storedView(SoundMediaType, host);
}

std::vector<uint8_t> sampleDescription(const AVCodecParameters &parameters, SInt16 dataRefIndex) {
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        return imageDescription(parameters, dataRefIndex);
    }
    if (const PCMFormat *pcm = pcmFormatOf(parameters)) {
        return pcm->format != 0 ? soundDescriptionV0(pcm->format, parameters, pcm->bits, dataRefIndex)
                                : linearPCMDescription(*pcm, parameters, dataRefIndex);
    }
    return soundDescriptionV0(codecTypeFrom(avformat_get_mov_audio_tags(), parameters), parameters, 0, dataRefIndex);
}

// Serves the container and the bytes kept in memory alike. The shared pointer keeps the source
// alive for as long as the reference holds it.
DataReference selfReference(std::shared_ptr<const ByteSource> source) {
    DataReference reference;
    reference.type = rAliasType;
    reference.attributes = kDataRefIsSelfContained;
    reference.source = std::move(source);
    return reference;
}

// Chunks with equal sample counts and descriptions share one run. Chunks of 100, 100 and 50
// samples give a run from chunk 0 and another from chunk 2, whose first sample is 200. Each run
// records sampleCount as its first sample, so the count may grow only after the run is added.
void appendChunk(SampleTable &table, uint64_t offset, uint32_t samples, uint32_t descriptionIndex) {
    const auto chunk = uint32_t(table.chunkOffsets.size());
    table.chunkOffsets.push_back(offset);
    if (table.chunkRuns.empty() || table.chunkRuns.back().samplesPerChunk != samples ||
        table.chunkRuns.back().descriptionIndex != descriptionIndex) {
        table.chunkRuns.push_back(ChunkRun{chunk, samples, descriptionIndex, table.sampleCount});
    }
    table.sampleCount += samples;
}

// Extends the last run while the duration stays the same: 3600, 3600, 3000 become two samples of
// 3600 and one of 3000. A run's count is 32 bits wide, so 5000000000 equal samples are split into
// 4294967295 and 705032705.
void appendTimes(SampleTable &table, uint64_t count, int32_t duration) {
    while (count > 0) {
        if (table.times.empty() || table.times.back().duration != duration ||
            table.times.back().count == std::numeric_limits<uint32_t>::max()) {
            table.times.push_back(TimeRun{0, duration});
        }
        const uint64_t added =
            std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max() - table.times.back().count);
        table.times.back().count += uint32_t(added);
        count -= added;
    }
}

// A duration or offset in the stream's time base as media units.
int32_t inMediaUnits(int64_t value, int64_t unit) {
    // The unit is the time base's numerator, since the media's time scale is its denominator: at
    // 1001/30000 a value of 1 becomes 1001. The value is clamped before the multiplication, here
    // to 2145338 either way, so the product fits in 32 bits. The unit must be positive.
    const int64_t limit = std::numeric_limits<int32_t>::max() / unit;
    return int32_t(std::clamp(value, -limit, limit) * unit);
}

// One frame a sample, every packet a chunk.
void fillPCMTable(const StreamScan &scan, uint32_t frameBytes, SampleTable &table) {
    for (const Packet &packet : scan.packets) {
        // Only whole frames count: with 4-byte frames a packet of 4098 bytes gives 1024 samples,
        // and its last 2 bytes belong to none. A packet shorter than a frame adds no chunk.
        const uint32_t frames = packet.size / frameBytes;
        if (frames != 0) {
            appendChunk(table, packet.offset, frames, packet.stored ? 1 : 0);
        }
    }
    table.constantSize = frameBytes;
    // Must follow the loop, which brings sampleCount to its final value. Every sample lasts one
    // unit because the time scale is the sample rate.
    appendTimes(table, table.sampleCount, 1);
}

// A packet a sample, in a chunk of its own.
void fillPacketTable(const StreamScan &scan, int64_t unit, SampleTable &table) {
    std::vector<int32_t> displayOffsets;
    bool anyOffset = false;
    bool allSync = true;
    for (const Packet &packet : scan.packets) {
        // Index 1 names the description for stored bytes, which addStreamTrack adds only when the
        // stream has some.
        appendChunk(table, packet.offset, 1, packet.stored ? 1 : 0);
        table.sizes.push_back(packet.size);
        appendTimes(table, 1, inMediaUnits(packet.duration, unit));
        const bool timed = packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE;
        // Display time less decode time: pts 7200 and dts 3600 at unit 1 give 3600. If either is
        // unknown the sample counts as shown at its decode time.
        displayOffsets.push_back(timed ? inMediaUnits(packet.pts - packet.dts, unit) : 0);
        anyOffset = anyOffset || displayOffsets.back() != 0;
        allSync = allSync && packet.key;
    }
    // The offsets wait in a separate list because only the whole scan tells whether any differs
    // from 0; if none does, the table gets no offset runs. Offsets 0, 3600, 3600 become a run of
    // one and a run of two.
    if (anyOffset) {
        for (const int32_t offset : displayOffsets) {
            if (table.displayOffsets.empty() || table.displayOffsets.back().offset != offset) {
                table.displayOffsets.push_back(OffsetRun{0, offset});
            }
            ++table.displayOffsets.back().count;
        }
    }
    // When every packet is a key packet the list is left out and hasSyncSamples is not set.
    // Otherwise sample numbers count from 1, so key packets at positions 0 and 12 are listed as 1
    // and 13.
    if (!allSync) {
        table.hasSyncSamples = true;
        for (size_t i = 0; i < scan.packets.size(); ++i) {
            if (scan.packets[i].key) {
                table.syncSamples.push_back(uint32_t(i + 1));
            }
        }
    }
}

// The scan must still have its stream. Its stored bytes are moved into the new media, so the scan
// cannot be used for a second track.
void addStreamTrack(MovieRecord &movie, StreamScan &scan, const std::shared_ptr<const ByteSource> &container) {
    const AVStream &stream = *scan.stream;
    const AVCodecParameters &parameters = *stream.codecpar;
    const bool video = parameters.codec_type == AVMEDIA_TYPE_VIDEO;
    TrackRecord *track = movie.addTrack();
    track->media = std::make_unique<MediaRecord>();
    MediaRecord &media = *track->media;
    media.track = track;
    media.mediaType = video ? VideoMediaType : SoundMediaType;
    if (video) {
        track->width = int32_t(clampedDimension(parameters.width)) << 16;
        track->height = int32_t(clampedDimension(parameters.height)) << 16;
    } else {
        // Full volume in 8.8 fixed point.
        track->volume = 0x100;
    }
    media.dataReferences.push_back(selfReference(container));
    // Data references count from 1 but the sample table's description indexes from 0, so
    // description 0 leads to reference 1, the container, and description 1 to reference 2, the
    // stored bytes. The order of these pushes keeps the pairs matched.
    media.descriptions.push_back(StoredDescription{sampleDescription(parameters, 1)});
    if (!scan.stored.empty()) {
        media.dataReferences.push_back(selfReference(std::make_shared<StoredBytes>(std::move(scan.stored))));
        media.descriptions.push_back(StoredDescription{sampleDescription(parameters, 2)});
    }
    const PCMFormat *pcm = video ? nullptr : pcmFormatOf(parameters);
    // PCM is timed by its sample rate alone, so this path never touches the stream's time base,
    // which may be unusable here.
    if (pcm != nullptr) {
        media.timeScale = parameters.sample_rate;
        fillPCMTable(scan, UInt32(parameters.ch_layout.nb_channels) * pcm->bits / 8, media.samples);
        return;
    }
    media.timeScale = stream.time_base.den;
    fillDurations(scan);
    fillPacketTable(scan, stream.time_base.num, media.samples);
}

// Each video and sound stream with a usable time base becomes a track.
void importStreams(const ContainerDemuxer &demuxer, const std::shared_ptr<const ByteSource> &container,
                   MovieRecord &movie) {
    const AVFormatContext &context = *demuxer.context();
    std::vector<StreamScan> scans(context.nb_streams);
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        const AVStream *stream = context.streams[index];
        const AVMediaType type = stream->codecpar->codec_type;
        const bool timed = stream->time_base.num > 0 && stream->time_base.den > 0;
        // A stream without a valid time base is still accepted if it is PCM, as its frames are
        // counted at the sample rate.
        if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && (timed || pcmFormatOf(*stream->codecpar))) {
            scans[index].stream = stream;
        }
    }
    PacketLocator locator(*container);
    scanPackets(demuxer, scans, &locator);
    for (StreamScan &scan : scans) {
        // Null here also means dropped during the scan. A stream that was kept but delivered no
        // packets still gets a track, with an empty sample table.
        if (scan.stream != nullptr) {
            addStreamTrack(movie, scan, container);
        }
    }
}

// The container's duration in the MPEG clock: libavformat's, else the
// longest stream's packets.
int64_t muxedDuration(const ContainerDemuxer &demuxer) {
    const AVFormatContext &context = *demuxer.context();
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0) {
        // libavformat counts this duration in microseconds, so 2000000 becomes 180000. Only when
        // it is unknown are all packets read.
        return av_rescale(context.duration, kMPEGTimeScale, AV_TIME_BASE);
    }
    std::vector<StreamScan> scans(context.nb_streams);
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        if (context.streams[index]->time_base.num > 0 && context.streams[index]->time_base.den > 0) {
            scans[index].stream = context.streams[index];
        }
    }
    scanPackets(demuxer, scans, nullptr);
    int64_t longest = 0;
    for (StreamScan &scan : scans) {
        if (scan.stream == nullptr) {
            continue;
        }
        fillDurations(scan);
        int64_t total = 0;
        for (const Packet &packet : scan.packets) {
            total += packet.duration;
        }
        longest = std::max(longest, av_rescale_q(total, scan.stream->time_base, AVRational{1, kMPEGTimeScale}));
    }
    return longest;
}

// r_frame_rate, else avg_frame_rate, as 16.16; 0 when unknown.
Fixed muxedFrameRate(const AVStream &video) {
    const AVRational rate =
        video.r_frame_rate.num > 0 && video.r_frame_rate.den > 0 ? video.r_frame_rate : video.avg_frame_rate;
    // A signed 16.16 number cannot hold 32768 or more. A rate of 30000/1001 passes and comes out
    // as 1964116.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) >= 32768.0) {
        return 0;
    }
    return Fixed(std::llround(av_q2d(rate) * 65536.0));
}

// The whole stream as one 'MPEG' track.
void importMuxed(const ContainerDemuxer &demuxer, const std::shared_ptr<const ByteSource> &container,
                 MovieRecord &movie) {
    const int videoIndex = demuxer.firstStream(AVMEDIA_TYPE_VIDEO);
    const int soundIndex = demuxer.firstStream(AVMEDIA_TYPE_AUDIO);
    // Leaves the movie without a track, which importContainer reports as invalidMovie.
    if (videoIndex < 0 && soundIndex < 0) {
        return;
    }
    TrackRecord *track = movie.addTrack();
    track->media = std::make_unique<MediaRecord>();
    MediaRecord &media = *track->media;
    media.track = track;
    media.mediaType = MPEGMediaType;
    media.timeScale = kMPEGTimeScale;
    media.muxed = MuxedContent{videoIndex >= 0, soundIndex >= 0};
    track->volume = soundIndex >= 0 ? 0x100 : 0;
    if (videoIndex >= 0) {
        const AVStream &video = *demuxer.context()->streams[videoIndex];
        track->width = int32_t(clampedDimension(video.codecpar->width)) << 16;
        track->height = int32_t(clampedDimension(video.codecpar->height)) << 16;
        media.frameRate = muxedFrameRate(video);
    }
    media.dataReferences.push_back(selfReference(container));
    // The smallest sample description: its size in bytes 0 to 3, its type in 4 to 7, and a
    // big-endian 16-bit data reference index in the last two, where 1 names the container.
    std::vector<uint8_t> description(16, 0);
    storeBig32(description.data(), 16);
    storeBig32(description.data() + 4, MPEGMediaType);
    description[15] = 1;
    media.descriptions.push_back(StoredDescription{std::move(description)});

    // The limit makes every piece's duration below fit in 32 bits.
    const int64_t duration = std::min<int64_t>(muxedDuration(demuxer), std::numeric_limits<int32_t>::max());
    // A source of unknown size is covered by one empty sample.
    const uint64_t size = container->size() < uint64_t(std::numeric_limits<int64_t>::max()) ? container->size() : 0;
    SampleTable &table = media.samples;
    uint64_t start = 0;
    // The body runs at least once, so an empty source also gets its one sample, of size 0 and the
    // full duration.
    do {
        const uint64_t end = std::min(size, start + kMuxedPieceSize);
        appendChunk(table, start, 1, 0);
        table.sizes.push_back(uint32_t(end - start));
        // Each duration is the difference of two rescaled positions, so rounding does not add up
        // and the pieces sum to the whole. For 2.5 GiB and a duration of 1000 the boundaries fall
        // at 0, 400, 800 and 1000, giving 400, 400 and 200.
        const int64_t before = size == 0 ? 0 : av_rescale(duration, int64_t(start), int64_t(size));
        const int64_t after = size == 0 ? duration : av_rescale(duration, int64_t(end), int64_t(size));
        appendTimes(table, 1, int32_t(after - before));
        start = end;
    } while (start < size);
}

// Undoes what a failed read of movie atoms may have left.
void clearMovie(MovieRecord &movie) {
    const MovieRecord defaults;
    movie.tracks.clear();
    movie.userData.items.clear();
    movie.timeScale = kMovieTimeScale;
    movie.preferredRate = defaults.preferredRate;
    movie.preferredVolume = defaults.preferredVolume;
    std::copy(std::begin(defaults.matrix), std::end(defaults.matrix), std::begin(movie.matrix));
    movie.nextTrackID = 1;
}

} // namespace

OSErr importContainer(const std::shared_ptr<const ByteSource> &source, MovieRecord &movie) {
    // Clearing first means that a source that cannot be opened also leaves an empty movie behind.
    clearMovie(movie);
    try {
        const std::unique_ptr<ContainerDemuxer> demuxer = ContainerDemuxer::open(source);
        if (demuxer == nullptr) {
            return invalidMovie;
        }
        if (isMuxedMPEG(demuxer->formatName())) {
            importMuxed(*demuxer, source, movie);
        } else {
            importStreams(*demuxer, source, movie);
        }
    } catch (const std::bad_alloc &) {
        // Memory may run out after some tracks were added, so these are discarded too.
        clearMovie(movie);
        return memFullErr;
    }
    return movie.tracks.empty() ? OSErr(invalidMovie) : OSErr(noErr);
}

std::unique_ptr<ContainerDemuxer> openMuxedStreams(const MediaRecord &media) {
    if (media.mediaType != MPEGMediaType || media.dataReferences.empty()) {
        return nullptr;
    }
    // importMuxed stores the container as the media's only data reference. The result is also null
    // when the container can no longer be opened, so callers must check it for muxed media as
    // well.
    return ContainerDemuxer::open(media.dataReferences.front().source);
}

} // namespace platform::movies::internal
