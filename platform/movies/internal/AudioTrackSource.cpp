/*
 * Renders a track's edit list as a continuous run of frames at a chosen output rate. setOutputRate
 * turns the edits into segments on the output timeline, and read walks them, writing silence
 * wherever there is no segment, the edit is empty or the decoder falls short. start places the
 * decoder for a segment, with a fresh swresample context when the rates differ, and produce then
 * fetches frames directly or through resample. m_started remembers which segment the decoder
 * stands in, so consecutive reads continue without seeking again; seek and setOutputRate clear it.
 */
#include "platform/movies/internal/AudioTrackSource.h"

#include "platform/movies/internal/MovieModel.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform::movies::internal {

namespace {

// The decoded frames handed to the resampler at a time.
constexpr size_t kResamplerBlock = 1024;
// The input frames a restarted resampler reads before the grid point its
// output is kept from: well past its filter's reach.
constexpr int64_t kResamplerWarmUp = 256;

void silence(double *const *planes, UInt32 channels, size_t offset, size_t count) {
    for (UInt32 channel = 0; channel < channels; ++channel) {
        std::fill_n(planes[channel] + offset, count, 0.0);
    }
}

} // namespace

AudioTrackSource::AudioTrackSource(const TrackRecord &track, std::unique_ptr<AudioDecoder> decoder)
    : m_track(track), m_decoder(std::move(decoder)), m_input(m_decoder->channels()),
      m_inputPlanes(m_decoder->channels()), m_resamplerInput(m_decoder->channels()), m_offset(m_decoder->channels()) {
    // The plane pointers are taken once, so the input buffers must not be resized afterwards.
    for (UInt32 channel = 0; channel < channels(); ++channel) {
        m_input[channel].resize(kResamplerBlock);
        m_inputPlanes[channel] = m_input[channel].data();
        m_resamplerInput[channel] = reinterpret_cast<const uint8_t *>(m_inputPlanes[channel]);
    }
    setOutputRate(m_decoder->sampleRate());
}

AudioTrackSource::~AudioTrackSource() { swr_free(&m_resampler); }

void AudioTrackSource::setOutputRate(double outputRate) {
    m_outputRate = outputRate;
    m_segments.clear();
    // It points into m_segments, which is being rebuilt. m_position is left as a frame number, so
    // it stands for another time under a new rate until the next seek.
    m_started = nullptr;
    const MediaRecord &media = *m_track.media;
    double seconds = 0.0;
    for (const Edit &edit : effectiveEdits(m_track)) {
        // Both ends are rounded from the running total, so neighbouring segments meet exactly and
        // errors do not add up. Three edits of 1/3 second at 8000 Hz end at 2667, 5333 and 8000,
        // where rounding each length would give 8001.
        const auto start = int64_t(std::llround(seconds * outputRate));
        seconds += double(edit.duration) / double(std::max(edit.durationScale, 1));
        const auto end = int64_t(std::llround(seconds * outputRate));
        // -1 marks an empty edit, which read renders as silence. Otherwise the media time becomes
        // a decoder frame: 300 at a time scale of 600 is frame 22050 at 44100 Hz.
        const int64_t mediaFrame = edit.mediaTime < 0
                                       ? -1
                                       : int64_t(std::llround(double(edit.mediaTime) * m_decoder->sampleRate() /
                                                              double(std::max(media.timeScale, 1))));
        if (end > start) {
            m_segments.push_back(Segment{start, end, mediaFrame});
        }
    }
}

// Records the position alone; the decoder is moved by start when the next read reaches a segment
// with media.
void AudioTrackSource::seek(int64_t frame) {
    m_position = frame;
    m_started = nullptr;
}

const AudioTrackSource::Segment *AudioTrackSource::segmentAt(int64_t frame) const {
    auto after = std::upper_bound(m_segments.begin(), m_segments.end(), frame,
                                  [](int64_t value, const Segment &segment) { return value < segment.start; });
    // Ends are exclusive, so a frame equal to a segment's end belongs to the next segment or to
    // none.
    if (after == m_segments.begin() || frame >= (after - 1)->end) {
        return nullptr;
    }
    return &*(after - 1);
}

void AudioTrackSource::read(double *const *planes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const Segment *segment = segmentAt(m_position);
        if (segment == nullptr) {
            // Silence up to the next segment, or to the end of the request.
            auto next = std::upper_bound(m_segments.begin(), m_segments.end(), m_position,
                                         [](int64_t value, const Segment &each) { return value < each.start; });
            const size_t gap = next == m_segments.end()
                                   ? count - done
                                   : size_t(std::min<int64_t>(next->start - m_position, int64_t(count - done)));
            silence(planes, channels(), done, gap);
            done += gap;
            m_position += int64_t(gap);
            continue;
        }
        const size_t want = size_t(std::min<int64_t>(segment->end - m_position, int64_t(count - done)));
        size_t got = 0;
        if (segment->mediaFrame >= 0) {
            if (m_started != segment) {
                start(*segment);
            }
            got = produce(planes, done, want);
        }
        // What the decoder could not supply becomes silence and the position still advances by
        // want, so a short media does not pull later segments forward.
        silence(planes, channels(), done + got, want - got);
        done += want;
        m_position += int64_t(want);
    }
}

void AudioTrackSource::start(const Segment &segment) {
    m_started = &segment;
    const int64_t into = m_position - segment.start;
    const double sourceRate = m_decoder->sampleRate();
    swr_free(&m_resampler);
    if (sourceRate == m_outputRate) {
        // With equal rates one output frame is one media frame, and no resampler is needed.
        m_decoder->seek(segment.mediaFrame + into);
        return;
    }
    const auto source = int64_t(std::llround(sourceRate));
    const auto output = int64_t(std::llround(m_outputRate));
    // The two rates line up exactly every outputStep output frames. From 44100 to 48000 the
    // divisor is 300, so 160 output frames match 147 input frames. Starting on that grid gives the
    // same samples wherever a read begins.
    const int64_t common = std::gcd(source, output);
    const int64_t outputStep = output / common;
    const int64_t inputStep = source / common;
    const int64_t warmUpSteps = (kResamplerWarmUp + inputStep - 1) / inputStep;
    // Goes back far enough to warm up the filter, but not before the segment's start. In the same
    // example 1000 frames into the segment is grid step 6; less 2 warm-up steps it is 4, so the
    // decoder seeks 588 frames in and 360 output frames are discarded below.
    const int64_t gridStep = std::max<int64_t>(into / outputStep - warmUpSteps, 0);
    m_decoder->seek(segment.mediaFrame + gridStep * inputStep);
    AVChannelLayout layout{};
    // The same unspecified layout on both sides carries the channels across by position, without
    // mixing.
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = int(channels());
    if (swr_alloc_set_opts2(&m_resampler, &layout, AV_SAMPLE_FMT_DBLP, int(output), &layout, AV_SAMPLE_FMT_DBLP,
                            int(source), 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0) {
        // Without a resampler produce returns 0, so the segment plays as silence.
        swr_free(&m_resampler);
        m_inputEnded = true;
        return;
    }
    m_inputEnded = false;
    // Reads through from the grid point to the asked frame.
    std::vector<std::vector<double>> discarded(channels(), std::vector<double>(kResamplerBlock));
    std::vector<double *> planes(channels());
    for (UInt32 channel = 0; channel < channels(); ++channel) {
        planes[channel] = discarded[channel].data();
    }
    for (int64_t skip = into - gridStep * outputStep; skip > 0;) {
        const size_t got = resample(planes.data(), 0, size_t(std::min<int64_t>(skip, int64_t(kResamplerBlock))));
        if (got == 0) {
            break;
        }
        skip -= int64_t(got);
    }
}

double **AudioTrackSource::offsetPlanes(double *const *planes, size_t offset) {
    // The result is the shared m_offset array, valid until the next call; the loops ask again each
    // time their offset grows.
    for (UInt32 channel = 0; channel < channels(); ++channel) {
        m_offset[channel] = planes[channel] + offset;
    }
    return m_offset.data();
}

size_t AudioTrackSource::produce(double *const *planes, size_t offset, size_t count) {
    // The same comparison as in start, which must have run for this segment first.
    if (m_decoder->sampleRate() != m_outputRate) {
        return m_resampler == nullptr ? 0 : resample(planes, offset, count);
    }
    size_t got = 0;
    while (got < count) {
        const size_t read = m_decoder->read(offsetPlanes(planes, offset + got), count - got);
        if (read == 0) {
            break;
        }
        got += read;
    }
    return got;
}

size_t AudioTrackSource::resample(double *const *planes, size_t offset, size_t count) {
    size_t got = 0;
    while (got < count) {
        // swresample takes its planes as bytes.
        auto **output = reinterpret_cast<uint8_t **>(offsetPlanes(planes, offset + got));
        const int room = int(count - got);
        // Output the resampler already holds comes first.
        int made = swr_convert(m_resampler, output, room, m_resamplerInput.data(), 0);
        if (made == 0 && m_inputEnded) {
            made = swr_convert(m_resampler, output, room, nullptr, 0);
            if (made <= 0) {
                break;
            }
        } else if (made == 0) {
            const size_t read = m_decoder->read(m_inputPlanes.data(), kResamplerBlock);
            if (read == 0) {
                // The next pass takes the flushing branch. The flag lasts until start runs again,
                // so the decoder is not read past its end.
                m_inputEnded = true;
                continue;
            }
            // Input whose output does not fit in room stays inside the resampler and is collected
            // by the first call of a later pass.
            made = swr_convert(m_resampler, output, room, m_resamplerInput.data(), int(read));
        }
        if (made < 0) {
            break;
        }
        got += size_t(made);
    }
    return got;
}

} // namespace platform::movies::internal
