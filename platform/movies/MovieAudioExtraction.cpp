/*
 * Mixes the sound of a movie's enabled audible tracks into one interleaved big-endian PCM stream
 * that the caller pulls buffer by buffer. A session is begun, optionally given a format, layout or
 * start time, filled repeatedly and ended. Within a fill, each track's source is read at the
 * output rate into planes of doubles, its gains add them into the output planes, and a writer
 * packs the result. The frame position is shared by all sources: changing a property only marks
 * them as out of place, and the next block mixed seeks them.
 */
#include "platform/movies/MovieAudioExtraction.h"

#include "platform/audio/internal/DefaultLayout.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/internal/AudioTrackSource.h"
#include "platform/movies/internal/ChannelMix.h"
#include "platform/movies/internal/Characteristics.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/movies/internal/Refusal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace platform::movies::internal;

namespace {

// The most frames, and samples over all channels, mixed at a time; longer
// fills go in blocks.
constexpr size_t kMixFrames = 4096;
constexpr size_t kMixSamples = 32768;

// Planes of samples, one per channel, of a block's frames.
class PlaneBlock {
  public:
    // All planes share one allocation, laid end to end: with 4096 frames, channel 1 starts at
    // sample 4096. The pointers are made after the assign, which may move the storage.
    void resize(UInt32 channels, size_t frames) {
        m_frames = frames;
        m_samples.assign(channels * frames, 0.0);
        m_planes.resize(channels);
        for (UInt32 channel = 0; channel < channels; ++channel) {
            m_planes[channel] = m_samples.data() + channel * frames;
        }
    }
    size_t frames() const { return m_frames; }
    double *const *planes() const { return m_planes.data(); }
    // Clears only the first count samples of each plane, so a short last block costs no more than
    // it needs; count must not exceed frames().
    void clear(size_t count) {
        for (double *plane : m_planes) {
            std::fill_n(plane, count, 0.0);
        }
    }

  private:
    size_t m_frames = 0;
    std::vector<double> m_samples;
    std::vector<double *> m_planes;
};

// Adds each source channel, by its gain, into the output channels.
void mixInto(double *const *mixed, const double *const *source, const std::vector<std::vector<double>> &gains,
             size_t count) {
    for (size_t output = 0; output < gains.size(); ++output) {
        double *into = mixed[output];
        for (size_t channel = 0; channel < gains[output].size(); ++channel) {
            const double gain = gains[output][channel];
            // Skipping a zero gain saves the pass over the frames and keeps an infinite or NaN
            // sample of an unused channel out of the sum.
            if (gain == 0.0) {
                continue;
            }
            const double *from = source[channel];
            for (size_t frame = 0; frame < count; ++frame) {
                into[frame] += gain * from[frame];
            }
        }
    }
}

// One track's part in the mix. The labels are fixed when the session begins, while the gains
// depend on the output layout too and are made again by each setOutput.
struct Source {
    std::unique_ptr<AudioTrackSource> track;
    std::vector<AudioChannelLabel> labels;
    std::vector<std::vector<double>> gains; // [output][source channel]
};

// Gives exactly one label per decoded channel, from the sound description's layout if it has a
// usable one, else from the default for that channel count.
std::vector<AudioChannelLabel> sourceLabels(const MediaRecord &media, UInt32 channels) {
    // A muxed stream has no sound description to name its channels.
    if (media.mediaType != SoundMediaType) {
        return labelsForTag(0, channels);
    }
    SoundDescriptionHandle description = firstSoundDescription(media);
    std::vector<AudioChannelLabel> labels;
    ByteCount size = 0;
    if (description != nullptr &&
        KestoSoundDescriptionGetPropertyInfo(description, kKestoPropertyClass_SoundDescription,
                                             kKestoSoundDescriptionPropertyID_AudioChannelLayout, nullptr, &size,
                                             nullptr) == noErr) {
        // The room is never smaller than the whole structure, because the bytes are viewed as an
        // AudioChannelLayout even when the property is shorter; layoutLabels is still told the
        // real size.
        std::vector<unsigned char> room(std::max<size_t>(size, sizeof(AudioChannelLayout)));
        if (KestoSoundDescriptionGetProperty(description, kKestoPropertyClass_SoundDescription,
                                             kKestoSoundDescriptionPropertyID_AudioChannelLayout, size, room.data(),
                                             nullptr) == noErr) {
            labels = layoutLabels(*reinterpret_cast<const AudioChannelLayout *>(room.data()), size);
        }
    }
    if (description != nullptr) {
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
    // A layout naming another number of channels than the decoder delivers would not line up with
    // the planes, so the default replaces it.
    return labels.size() == channels ? labels : labelsForTag(0, channels);
}

// Admits only what SampleWriter can store: big-endian linear PCM, 32 or 64-bit float or signed
// integers of 8 to 32 bits, with frames packed tightly. Stereo at 20 bits takes 3 bytes a sample,
// so mBytesPerFrame must be 6. The rate is held to the int32_t range because endFrame uses it as a
// time scale.
bool validOutput(const AudioStreamBasicDescription &format) {
    const UInt32 bits = format.mBitsPerChannel;
    const UInt32 bytes = (bits + 7) / 8;
    const bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const bool depthFits =
        isFloat ? bits == 32 || bits == 64
                : (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 && bits >= 8 && bits <= 32;
    return format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0 &&
           depthFits && format.mSampleRate >= 1.0 && format.mSampleRate <= double(INT32_MAX) &&
           format.mChannelsPerFrame >= 1 && format.mChannelsPerFrame <= 0xFFFF && format.mFramesPerPacket == 1 &&
           format.mBytesPerFrame == format.mChannelsPerFrame * bytes && format.mBytesPerPacket == format.mBytesPerFrame;
}

AudioStreamBasicDescription floatFormat(double rate, UInt32 channels) {
    return AudioStreamBasicDescription{rate,
                                       kAudioFormatLinearPCM,
                                       kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked,
                                       channels * 4,
                                       1,
                                       channels * 4,
                                       channels,
                                       32,
                                       0};
}

// The value rounded to the nearest integer, ties to even, for magnitudes
// below 2^51: adding and taking away 1.5 x 2^52 leaves no fraction bits
// under the default rounding mode, with no call into the maths library.
double roundToInteger(double value) {
    // At this size neighbouring doubles are 1 apart, so the addition itself does the rounding: 2.5
    // gives 2 and 3.5 gives 4. A compiler mode that reorders floating-point sums would cancel the
    // two steps and lose it.
    constexpr double kShift = 6755399441055744.0;
    return (value + kShift) - kShift;
}

// Stores mixed samples, clipped and rounded, interleaved and big-endian.
class SampleWriter {
  public:
    // Depths that don't fill their bytes are aligned to the high end: 20 bits take 3 bytes and a
    // shift of 4. m_full is the integer scale for a sample of 1.0, 32768 at 16 bits.
    explicit SampleWriter(const AudioStreamBasicDescription &format)
        : m_bytes((format.mBitsPerChannel + 7) / 8), m_shift(m_bytes * 8 - format.mBitsPerChannel),
          m_isFloat((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0),
          m_full(std::ldexp(1.0, int(format.mBitsPerChannel) - 1)) {}

    // Writes count frames of the planes, one plane per channel, to out.
    void store(const double *const *planes, UInt32 channels, size_t count, unsigned char *out) const {
        if (m_isFloat) {
            // Floats are stored as they are, without clipping, so a mix louder than 1.0 keeps its
            // peaks.
            m_bytes == 4 ? storeFloats<float, uint32_t>(planes, channels, count, out)
                         : storeFloats<double, uint64_t>(planes, channels, count, out);
            return;
        }
        switch (m_bytes) {
        case 1:
            return storeIntegers<1>(planes, channels, count, out);
        case 2:
            return storeIntegers<2>(planes, channels, count, out);
        case 3:
            return storeIntegers<3>(planes, channels, count, out);
        default:
            return storeIntegers<4>(planes, channels, count, out);
        }
    }

  private:
    template <UInt32 Bytes, class Word> static unsigned char *storeBigEndian(Word word, unsigned char *out) {
        // Highest byte first: for two bytes, 0x1234 is written as 0x12, 0x34. The test comes
        // before the decrement, so the unsigned index ends the loop at 0.
        for (UInt32 index = Bytes; index-- > 0;) {
            *out++ = uint8_t(word >> (8 * index));
        }
        return out;
    }

    template <UInt32 Bytes>
    void storeIntegers(const double *const *planes, UInt32 channels, size_t count, unsigned char *out) const {
        // The range is uneven, as in two's complement: at 16 bits, -1.0 becomes -32768 but 1.0
        // scales to 32768 and is clipped to 32767.
        const double lowest = -m_full;
        const double highest = m_full - 1.0;
        for (size_t frame = 0; frame < count; ++frame) {
            for (UInt32 channel = 0; channel < channels; ++channel) {
                // NaN clips to the lowest value rather than reaching the conversion.
                const double clipped = std::max(lowest, std::min(planes[channel][frame] * m_full, highest));
                // Rounding first leaves the cast no fraction to cut off, and clipping has made the
                // value fit an int32_t. The shift is done on the unsigned word, so negative values
                // keep their bit pattern: -1 at 20 bits is stored as FF FF F0.
                const uint32_t word = uint32_t(int32_t(roundToInteger(clipped))) << m_shift;
                out = storeBigEndian<Bytes>(word, out);
            }
        }
    }

    template <class Sample, class Word>
    static void storeFloats(const double *const *planes, UInt32 channels, size_t count, unsigned char *out) {
        for (size_t frame = 0; frame < count; ++frame) {
            for (UInt32 channel = 0; channel < channels; ++channel) {
                const auto sample = Sample(planes[channel][frame]);
                Word word = 0;
                std::memcpy(&word, &sample, sizeof word);
                out = storeBigEndian<sizeof(Word)>(word, out);
            }
        }
    }

    UInt32 m_bytes;
    UInt32 m_shift;
    bool m_isFloat;
    double m_full;
};

} // namespace

// The state of one extraction. The session owns its sources but not the movie, which must outlive
// it. position counts frames at the output rate.
struct MovieAudioExtractionRecord {
    MovieRecord *movie = nullptr;
    std::vector<Source> sources;
    AudioStreamBasicDescription format{};
    std::vector<AudioChannelLabel> outputLabels;
    int64_t position = 0;
    bool positioned = false; // the sources stand at position
    PlaneBlock mixed;        // the output channels of one block
    PlaneBlock decoded;      // one source's channels of one block

    // Everything that depends on the output is remade here, so format must not be changed
    // elsewhere. The order matters: the labels come from the tag and channel count, and the gains
    // from those labels.
    void setOutput(const AudioStreamBasicDescription &newFormat, AudioChannelLayoutTag tag) {
        format = newFormat;
        outputLabels = labelsForTag(tag, format.mChannelsPerFrame);
        UInt32 widest = format.mChannelsPerFrame;
        for (Source &source : sources) {
            source.track->setOutputRate(format.mSampleRate);
            source.gains = mixGains(outputLabels, source.labels);
            widest = std::max(widest, source.track->channels());
        }
        // The widest of the output and the sources sets the block length: up to 8 channels allow
        // the full 4096 frames, 16 allow 2048. Above 32768 channels the division gives 0, which
        // the lower bound lifts to 1 so that fill still advances.
        const size_t frames = std::clamp<size_t>(kMixSamples / widest, 1, kMixFrames);
        mixed.resize(format.mChannelsPerFrame, frames);
        decoded.resize(widest, frames);
        // The sources now run at a new rate, so the next fill has to seek them before reading.
        positioned = false;
    }

    // The movie's end at the output rate: its duration with that rate as
    // its time scale.
    int64_t endFrame() const {
        // movieDuration takes its scale from the movie record, so the record is altered for this
        // one call and must be restored before anything else reads it. A fraction in the rate is
        // dropped.
        const int32_t scale = movie->timeScale;
        movie->timeScale = int32_t(format.mSampleRate);
        const int64_t end = movieDuration(*movie);
        movie->timeScale = scale;
        return end;
    }

    size_t fill(unsigned char *out, size_t frames);
};

// Mixes up to frames frames from position on, moves position past them and returns how many were
// written; out must have room for that many.
size_t MovieAudioExtractionRecord::fill(unsigned char *out, size_t frames) {
    // A position at or past the movie's end makes the difference 0 or negative, which clamps to no
    // frames.
    frames = size_t(std::clamp<int64_t>(endFrame() - position, 0, int64_t(frames)));
    const SampleWriter writer(format);
    for (size_t done = 0; done < frames;) {
        const size_t count = std::min(frames - done, mixed.frames());
        // mixInto adds to what the planes hold, so they must start at zero; with no sources this
        // also yields silence.
        mixed.clear(count);
        for (Source &source : sources) {
            // The seek happens only for the first block after a change; later reads carry on where
            // the last one ended. The flag is set after the loop over sources, so that every one
            // of them is sought.
            if (!positioned) {
                source.track->seek(position);
            }
            source.track->read(decoded.planes(), count);
            mixInto(mixed.planes(), decoded.planes(), source.gains, count);
        }
        positioned = true;
        writer.store(mixed.planes(), format.mChannelsPerFrame, count, out);
        out += count * format.mBytesPerFrame;
        done += count;
        position += int64_t(count);
    }
    return frames;
}

// Builds a session with one source per enabled audible track. *outSession is written only on
// success; if a track has no decoder, the whole session is dropped and the decoder's status
// returned.
OSStatus MovieAudioExtractionBegin(Movie movie, UInt32 flags, MovieAudioExtractionRef *outSession) {
    if (movie == nullptr || outSession == nullptr || flags != 0) {
        return paramErr;
    }
    auto *session = new (std::nothrow) MovieAudioExtractionRecord;
    if (session == nullptr) {
        return memFullErr;
    }
    session->movie = movie;
    for (const auto &track : movie->tracks) {
        if (!track->enabled || track->media == nullptr ||
            !mediaHasCharacteristic(*track->media, AudioMediaCharacteristic)) {
            continue;
        }
        OSStatus status = noErr;
        std::unique_ptr<AudioDecoder> decoder = makeAudioDecoder(*track->media, status);
        if (decoder == nullptr) {
            delete session;
            return status;
        }
        // The channel count is taken before the decoder is moved into its AudioTrackSource, after
        // which the local pointer is empty.
        const UInt32 channels = decoder->channels();
        session->sources.push_back(Source{nullptr, sourceLabels(*track->media, channels), {}});
        session->sources.back().track = std::make_unique<AudioTrackSource>(*track, std::move(decoder));
    }
    const AudioTrackSource *first = session->sources.empty() ? nullptr : session->sources.front().track.get();
    // The first source decides the initial rate and channel count. A movie with no audible track
    // still gets a session, 44100 Hz stereo, which delivers silence up to the movie's end.
    const AudioStreamBasicDescription format =
        first == nullptr ? floatFormat(44100.0, 2) : floatFormat(first->sampleRate(), first->channels());
    session->setOutput(format, 0);
    *outSession = session;
    return noErr;
}

// Sets the format, channel layout or current time. Values are copied out with memcpy, so the
// caller's pointer needs no alignment, and a refused value leaves the session as it was.
OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, KestoPropertyClass propClass,
                                         KestoPropertyID propID, ByteCount propValueSize, const void *propValue) {
    if (session == nullptr || propValue == nullptr) {
        return paramErr;
    }
    if (propClass == kKestoPropertyClass_MovieAudioExtraction_Audio &&
        propID == kKestoMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription) {
        AudioStreamBasicDescription format{};
        if (propValueSize != sizeof format) {
            return kKestoPropertyBadValueSizeErr;
        }
        std::memcpy(&format, propValue, sizeof format);
        if (!validOutput(format)) {
            return paramErr;
        }
        // A new format goes back to the default layout, so a caller wanting another must set it
        // after the format.
        session->setOutput(format, 0);
        return noErr;
    }
    if (propClass == kKestoPropertyClass_MovieAudioExtraction_Audio &&
        propID == kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout) {
        AudioChannelLayout layout{};
        if (propValueSize < kAudioChannelLayoutHeaderSize) {
            return kKestoPropertyBadValueSizeErr;
        }
        // Only the header is read, and of it only the tag counts; a caller may pass just the
        // header without channel descriptions.
        std::memcpy(&layout, propValue, kAudioChannelLayoutHeaderSize);
        const UInt32 channels = session->format.mChannelsPerFrame;
        // The tag's low 16 bits hold its channel count, which must match the format: a stereo
        // output takes only tags ending in 0x0002.
        if ((layout.mChannelLayoutTag & 0xFFFFu) != channels) {
            return paramErr;
        }
        session->setOutput(session->format, layout.mChannelLayoutTag);
        return noErr;
    }
    if (propClass == kKestoPropertyClass_MovieAudioExtraction_Movie &&
        propID == kKestoMovieAudioExtractionMoviePropertyID_CurrentTime) {
        SInt64 value = 0;
        TimeScale scale = 0;
        // The value is a 64-bit time directly followed by its scale, with no padding between them;
        // extra bytes after these are ignored.
        if (propValueSize < sizeof value + sizeof scale) {
            return kKestoPropertyBadValueSizeErr;
        }
        std::memcpy(&value, propValue, sizeof value);
        std::memcpy(&scale, static_cast<const unsigned char *>(propValue) + sizeof value, sizeof scale);
        if (value < 0 || scale < 1) {
            return paramErr;
        }
        countAudioExtractionSeek();
        // The time becomes a frame number at the current output rate: 300 at scale 600 is half a
        // second, frame 22050 at 44100 Hz. The sources don't move until the next fill.
        session->position = rescale(value, scale, int64_t(session->format.mSampleRate));
        session->positioned = false;
        return noErr;
    }
    return kKestoPropertyNotSupportedErr;
}

OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32 *ioNumFrames, AudioBufferList *ioData,
                                        UInt32 *outFlags) {
    // Output is interleaved, so exactly one buffer is accepted, and its channel count must be the
    // format's.
    if (session == nullptr || ioNumFrames == nullptr || ioData == nullptr || ioData->mNumberBuffers != 1 ||
        ioData->mBuffers[0].mData == nullptr ||
        ioData->mBuffers[0].mNumberChannels != session->format.mChannelsPerFrame) {
        return paramErr;
    }
    countAudioExtractionFill();
    AudioBuffer &buffer = ioData->mBuffers[0];
    // Room counts in whole frames: 100 bytes hold 12 frames of 8 bytes, and mDataByteSize comes
    // back as 96 if all are filled.
    const size_t room = buffer.mDataByteSize / session->format.mBytesPerFrame;
    const size_t frames =
        session->fill(static_cast<unsigned char *>(buffer.mData), std::min<size_t>(*ioNumFrames, room));
    *ioNumFrames = UInt32(frames);
    buffer.mDataByteSize = UInt32(frames * session->format.mBytesPerFrame);
    // Completion is reported by the same call that delivers the last frames, so a caller must use
    // the data before acting on the flag. Later calls report it again with 0 frames.
    if (outFlags != nullptr) {
        *outFlags = session->position >= session->endFrame() ? UInt32(kMovieAudioExtractionComplete) : 0u;
    }
    return noErr;
}

OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session) {
    if (session == nullptr) {
        return paramErr;
    }
    // Frees the sources and mixing blocks with the session; the movie is left alone.
    delete session;
    return noErr;
}
