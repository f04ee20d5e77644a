// The sound of one media as planar double samples in [-1, 1] at the
// media's own rate, from any frame on. Linear PCM is read by our own code;
// compressed formats ('mp4a' AAC and MP3, 'ac-3', '.mp3', and the first
// sound stream of a muxed 'MPEG' media, whose frame 0 is where its
// container starts) go through libavcodec, which restarts at least 2048
// frames before the asked frame and discards up to it, so a position is
// reached sample-accurately. A decoded frame stands at its own time: a gap
// before it is silence, a packet the codec refuses is left out.
#pragma once

#include "platform/movies/SoundDescription.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct MediaRecord;

namespace platform::movies::internal {

class AudioDecoder {
  public:
    virtual ~AudioDecoder() = default;
    UInt32 channels() const { return m_channels; }
    double sampleRate() const { return m_sampleRate; }
    // The next read starts at this frame, counted from the media's start.
    virtual void seek(int64_t frame) = 0;
    // Writes up to count frames, one plane per channel; 0 at the media's
    // end or where its bytes cannot be read or decoded.
    virtual size_t read(double *const *planes, size_t count) = 0;

  protected:
    AudioDecoder(UInt32 channels, double sampleRate) : m_channels(channels), m_sampleRate(sampleRate) {}

  private:
    UInt32 m_channels;
    double m_sampleRate;
};

// The media's first description as a sound description handle, which the
// caller disposes of; null when it has none or memory runs out.
SoundDescriptionHandle firstSoundDescription(const MediaRecord &media);

// A decoder for the media's first sound description; null, with status
// set, when its format cannot be decoded (noCodecErr) or is damaged
// (invalidMedia).
std::unique_ptr<AudioDecoder> makeAudioDecoder(const MediaRecord &media, OSStatus &status);

} // namespace platform::movies::internal
