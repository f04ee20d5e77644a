#include "platform/movies/MovieAudioExtraction.h"

#include "platform/audio/internal/DefaultLayout.h"
#include "platform/movies/internal/AudioTrackSource.h"
#include "platform/movies/internal/ChannelMix.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/movies/internal/Refusal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace platform::movies::internal;

namespace {

// The most frames mixed at a time; longer fills go in pieces.
constexpr size_t kMixFrames = 4096;

struct Source {
    std::unique_ptr<AudioTrackSource> track;
    std::vector<AudioChannelLabel> labels;
    std::vector<std::vector<double>> gains; // [output][source channel]
};

std::vector<AudioChannelLabel> sourceLabels(const MediaRecord &media, UInt32 channels) {
    SoundDescriptionHandle description = firstSoundDescription(media);
    std::vector<AudioChannelLabel> labels;
    ByteCount size = 0;
    if (description != nullptr &&
        KestoSoundDescriptionGetPropertyInfo(description, kKestoPropertyClass_SoundDescription,
                                             kKestoSoundDescriptionPropertyID_AudioChannelLayout, nullptr, &size,
                                             nullptr) == noErr) {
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
    return labels.size() == channels ? labels : labelsForTag(0, channels);
}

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

// Stores mixed samples, clipped and rounded, big-endian.
class SampleWriter {
  public:
    explicit SampleWriter(const AudioStreamBasicDescription &format)
        : m_bytes((format.mBitsPerChannel + 7) / 8), m_shift(m_bytes * 8 - format.mBitsPerChannel),
          m_isFloat((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0),
          m_full(std::ldexp(1.0, int(format.mBitsPerChannel) - 1)) {}

    unsigned char *store(double value, unsigned char *out) const {
        if (!m_isFloat && m_bytes == 2 && m_shift == 0) {
            const auto sample = int32_t(std::clamp(std::nearbyint(value * 32768.0), -32768.0, 32767.0));
            *out++ = uint8_t(uint32_t(sample) >> 8);
            *out++ = uint8_t(sample);
            return out;
        }
        uint64_t word = 0;
        if (m_isFloat && m_bytes == 4) {
            const auto narrow = float(value);
            uint32_t bits32 = 0;
            std::memcpy(&bits32, &narrow, sizeof bits32);
            word = bits32;
        } else if (m_isFloat) {
            std::memcpy(&word, &value, sizeof word);
        } else {
            const double scaled = std::clamp(std::nearbyint(value * m_full), -m_full, m_full - 1.0);
            word = uint64_t(int64_t(scaled)) << m_shift;
        }
        for (UInt32 index = m_bytes; index-- > 0;) {
            *out++ = uint8_t(word >> (8 * index));
        }
        return out;
    }

  private:
    UInt32 m_bytes;
    UInt32 m_shift;
    bool m_isFloat;
    double m_full;
};

} // namespace

struct MovieAudioExtractionRecord {
    MovieRecord *movie = nullptr;
    std::vector<Source> sources;
    AudioStreamBasicDescription format{};
    std::vector<AudioChannelLabel> outputLabels;
    int64_t position = 0;
    bool positioned = false; // the sources stand at position

    void setOutput(const AudioStreamBasicDescription &newFormat, AudioChannelLayoutTag tag) {
        format = newFormat;
        outputLabels = labelsForTag(tag, format.mChannelsPerFrame);
        for (Source &source : sources) {
            source.track->setOutputRate(format.mSampleRate);
            source.gains = mixGains(outputLabels, source.labels);
        }
        positioned = false;
    }

    // The movie's end at the output rate: its duration with that rate as
    // its time scale.
    int64_t endFrame() const {
        const int32_t scale = movie->timeScale;
        movie->timeScale = int32_t(format.mSampleRate);
        const int64_t end = movieDuration(*movie);
        movie->timeScale = scale;
        return end;
    }

    size_t fill(unsigned char *out, size_t frames);
};

size_t MovieAudioExtractionRecord::fill(unsigned char *out, size_t frames) {
    frames = size_t(std::clamp<int64_t>(endFrame() - position, 0, int64_t(frames)));
    const UInt32 outputs = format.mChannelsPerFrame;
    const SampleWriter writer(format);
    std::vector<std::vector<double>> mixed(outputs, std::vector<double>(std::min(frames, kMixFrames)));
    std::vector<std::vector<double>> decoded;
    std::vector<double *> planes;
    for (size_t done = 0; done < frames;) {
        const size_t count = std::min(frames - done, kMixFrames);
        for (auto &plane : mixed) {
            std::fill_n(plane.begin(), count, 0.0);
        }
        for (Source &source : sources) {
            const UInt32 channels = source.track->channels();
            decoded.resize(channels);
            planes.resize(channels);
            for (UInt32 channel = 0; channel < channels; ++channel) {
                decoded[channel].resize(count);
                planes[channel] = decoded[channel].data();
            }
            if (!positioned) {
                source.track->seek(position);
            }
            source.track->read(planes.data(), count);
            for (UInt32 output = 0; output < outputs; ++output) {
                for (UInt32 channel = 0; channel < channels; ++channel) {
                    const double gain = source.gains[output][channel];
                    if (gain == 0.0) {
                        continue;
                    }
                    for (size_t frame = 0; frame < count; ++frame) {
                        mixed[output][frame] += gain * decoded[channel][frame];
                    }
                }
            }
        }
        positioned = true;
        for (size_t frame = 0; frame < count; ++frame) {
            for (UInt32 output = 0; output < outputs; ++output) {
                out = writer.store(mixed[output][frame], out);
            }
        }
        done += count;
        position += int64_t(count);
    }
    return frames;
}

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
        if (!track->enabled || track->media == nullptr || track->media->mediaType != SoundMediaType) {
            continue;
        }
        OSStatus status = noErr;
        std::unique_ptr<AudioDecoder> decoder = makeAudioDecoder(*track->media, status);
        if (decoder == nullptr) {
            delete session;
            return status;
        }
        const UInt32 channels = decoder->channels();
        session->sources.push_back(Source{nullptr, sourceLabels(*track->media, channels), {}});
        session->sources.back().track = std::make_unique<AudioTrackSource>(*track, std::move(decoder));
    }
    const AudioTrackSource *first = session->sources.empty() ? nullptr : session->sources.front().track.get();
    const AudioStreamBasicDescription format =
        first == nullptr ? floatFormat(44100.0, 2) : floatFormat(first->sampleRate(), first->channels());
    session->setOutput(format, 0);
    *outSession = session;
    return noErr;
}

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
        session->setOutput(format, 0);
        return noErr;
    }
    if (propClass == kKestoPropertyClass_MovieAudioExtraction_Audio &&
        propID == kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout) {
        AudioChannelLayout layout{};
        if (propValueSize < kAudioChannelLayoutHeaderSize) {
            return kKestoPropertyBadValueSizeErr;
        }
        std::memcpy(&layout, propValue, kAudioChannelLayoutHeaderSize);
        const UInt32 channels = session->format.mChannelsPerFrame;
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
        if (propValueSize < sizeof value + sizeof scale) {
            return kKestoPropertyBadValueSizeErr;
        }
        std::memcpy(&value, propValue, sizeof value);
        std::memcpy(&scale, static_cast<const unsigned char *>(propValue) + sizeof value, sizeof scale);
        if (value < 0 || scale < 1) {
            return paramErr;
        }
        countAudioExtractionSeek();
        session->position = rescale(value, scale, int64_t(session->format.mSampleRate));
        session->positioned = false;
        return noErr;
    }
    return kKestoPropertyNotSupportedErr;
}

OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32 *ioNumFrames, AudioBufferList *ioData,
                                        UInt32 *outFlags) {
    if (session == nullptr || ioNumFrames == nullptr || ioData == nullptr || ioData->mNumberBuffers != 1 ||
        ioData->mBuffers[0].mData == nullptr ||
        ioData->mBuffers[0].mNumberChannels != session->format.mChannelsPerFrame) {
        return paramErr;
    }
    countAudioExtractionFill();
    AudioBuffer &buffer = ioData->mBuffers[0];
    const size_t room = buffer.mDataByteSize / session->format.mBytesPerFrame;
    const size_t frames =
        session->fill(static_cast<unsigned char *>(buffer.mData), std::min<size_t>(*ioNumFrames, room));
    *ioNumFrames = UInt32(frames);
    buffer.mDataByteSize = UInt32(frames * session->format.mBytesPerFrame);
    if (outFlags != nullptr) {
        *outFlags = session->position >= session->endFrame() ? UInt32(kMovieAudioExtractionComplete) : 0u;
    }
    return noErr;
}

OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session) {
    if (session == nullptr) {
        return paramErr;
    }
    delete session;
    return noErr;
}
