// One sound track as the audio extraction hears it: planar double samples
// at the output rate, frame by frame in movie time. The track's edits map
// movie time to media time: an empty edit, or a stretch past the media's
// end, is silence; an edit's media time (AAC priming, say) is where its
// sound starts. Where the media's rate differs from the output's, the
// sound is resampled with libswresample; a resampler restarts on a grid
// where both rates meet whole, far enough before the asked frame that a
// seek gives what reading through would.
#pragma once

#include "platform/movies/internal/AudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;
struct TrackRecord;

namespace platform::movies::internal {

class AudioTrackSource {
  public:
    // Outputs at the media's own rate until setOutputRate.
    AudioTrackSource(const TrackRecord &track, std::unique_ptr<AudioDecoder> decoder);
    AudioTrackSource(const AudioTrackSource &) = delete;
    AudioTrackSource &operator=(const AudioTrackSource &) = delete;
    ~AudioTrackSource();

    UInt32 channels() const { return m_decoder->channels(); }
    double sampleRate() const { return m_decoder->sampleRate(); }
    // Maps the track's edits to frames at this rate; a seek must follow.
    void setOutputRate(double rate);
    // The next read starts at this output frame.
    void seek(int64_t frame);
    // Writes exactly count frames, one plane per channel.
    void read(double *const *planes, size_t count);

  private:
    struct Segment {
        int64_t start;      // output frames
        int64_t end;        // output frames
        int64_t mediaFrame; // the decoder's frame at start; -1 for silence
    };

    const Segment *segmentAt(int64_t frame) const;
    void start(const Segment &segment);
    // Write up to count frames into the planes from offset on.
    size_t produce(double *const *planes, size_t offset, size_t count);
    size_t resample(double *const *planes, size_t offset, size_t count);
    // The planes from offset on, in m_offset.
    double **offsetPlanes(double *const *planes, size_t offset);

    const TrackRecord &m_track;
    std::unique_ptr<AudioDecoder> m_decoder;
    double m_outputRate = 0.0;
    std::vector<Segment> m_segments;
    int64_t m_position = 0;
    const Segment *m_started = nullptr; // the segment the decoder is positioned in
    SwrContext *m_resampler = nullptr;
    std::vector<std::vector<double>> m_input;      // decoded frames awaiting the resampler
    std::vector<double *> m_inputPlanes;           // m_input's planes, for the decoder
    std::vector<const uint8_t *> m_resamplerInput; // and for the resampler
    std::vector<double *> m_offset;
    bool m_inputEnded = false;
};

} // namespace platform::movies::internal
