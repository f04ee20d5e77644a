/*
 * Reads a movie's sound as PCM at any frame position, keeping the last chunk extracted so that
 * small or neighbouring requests need no new extraction. The constructors settle the output format
 * in initialise; the extraction session is opened only by the first getSamples. getSamples then
 * copies from the cached chunk and calls fillSamples whenever the wanted frame lies outside it.
 * Positions and counts are in frames of the output rate, and byteSize turns them into buffer
 * offsets.
 */
#include "tessik/audio/CMovieAudioExtractor.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cmath>
#include <cstring>

namespace tessik {

CMovieAudioExtractor::CMovieAudioExtractor(const CURLRef &url, const CAudioSampleInfo &format)
    : m_movieRef(new CMovieInstance(url, true, 5)), m_sampleInfo(format) {
    initialise();
}

CMovieAudioExtractor::CMovieAudioExtractor(const CMovieInstanceRef &movie, const CAudioSampleInfo &format)
    : m_movieRef(movie), m_sampleInfo(format) {
    initialise();
}

CMovieAudioExtractor::~CMovieAudioExtractor() {
    if (m_extraction != nullptr) {
        MovieAudioExtractionEnd(m_extraction);
    }
}

void CMovieAudioExtractor::initialise() {
    // Without audio there is no track format to ask for, so the format is left as it was given.
    m_noAudio = !m_movieRef->hasAudio();
    if (m_noAudio) {
        return;
    }
    if (!m_sampleInfo.m_valid) {
        AudioStreamBasicDescription format{};
        if (!m_movieRef->getASBDForAudioTrack(1, format)) {
            internal::throwFailure<CParamException>(
                kinds::kParam, "CMovieAudioExtractor::CMovieAudioExtractor could not get ASBD for track");
        }
        // A compressed format need not state a sample size, so 16 bits are chosen for its decoded
        // output; a PCM track keeps its own size.
        if (format.mFormatID != kAudioFormatLinearPCM) {
            format.mBitsPerChannel = 16;
        }
        const auto rate = float(format.mSampleRate);
        // The format taken from a track has integer samples even when the track holds floats. The
        // whole rate drops any fraction: 22254.5 becomes 22254.
        m_sampleInfo.set(rate, int(format.mChannelsPerFrame), int(format.mBitsPerChannel), unsigned(rate), false);
    }
    // A chunk must hold at least one frame, or getSamples could not advance.
    if (chunkFrames() < 1) {
        internal::throwFailure<CParamException>(kinds::kParam, "bad sample rate for audio extraction");
    }
}

// A chunk is one second of sound, 44100 frames at 44100 Hz; the fractional rate is used only when
// no whole rate is set. The range is tested before the cast, so a rate that is too large, below 1
// or not a number gives 0.
int32_t CMovieAudioExtractor::chunkFrames() const {
    const double frames =
        m_sampleInfo.m_integerRate != 0 ? double(m_sampleInfo.m_integerRate) : std::trunc(m_sampleInfo.m_sampleRate);
    return frames >= 1.0 && frames <= double(INT32_MAX) ? int32_t(frames) : 0;
}

int64_t CMovieAudioExtractor::byteSize(int64_t frames) const {
    // The 64-bit frame count comes first, which keeps the whole product wide. 100 frames of 16-bit
    // stereo are 400 bytes.
    return frames * m_sampleInfo.m_channels * ((m_sampleInfo.m_bitsPerChannel + 7) / 8);
}

long long CMovieAudioExtractor::totalFramesInMovie() {
    Movie movie = m_movieRef->getMovie();
    const TimeScale scale = GetMovieTimeScale(movie);
    // With the time scale set to the sample rate, the movie's duration comes out in frames: 2.5
    // seconds at 44100 are 110250. The movie may be shared with other holders, so its own scale is
    // put back afterwards.
    SetMovieTimeScale(movie, TimeScale(m_sampleInfo.m_sampleRate));
    const TimeValue duration = GetMovieDuration(movie);
    SetMovieTimeScale(movie, scale);
    return duration;
}

void CMovieAudioExtractor::setProperty(KestoPropertyClass propClass, KestoPropertyID propID, ByteCount size,
                                       const void *value) {
    const OSStatus status = MovieAudioExtractionSetProperty(m_extraction, propClass, propID, size, value);
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "Error from MovieAudioExtractionSetProperty: %d",
                                          int(status));
    }
}

void CMovieAudioExtractor::setupSession() {
    if (m_extraction != nullptr) {
        return;
    }
    // A new session has no position set yet, so the first fillSamples must seek whatever the
    // cached range says.
    m_needsSeek = true;
    const OSStatus status = MovieAudioExtractionBegin(m_movieRef->getMovie(), 0, &m_extraction);
    if (status != noErr) {
        // Kept null after a failure, so that a later call tries again and the destructor has no
        // session to end.
        m_extraction = nullptr;
        internal::throwStatus<CException>(kinds::kParam, status, "Error from MovieAudioExtractionBegin: %d",
                                          int(status));
    }
    const AudioStreamBasicDescription format = m_sampleInfo.toASBD();
    setProperty(kKestoPropertyClass_MovieAudioExtraction_Audio,
                kKestoMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format);
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = m_sampleInfo.channelLayout();
    setProperty(kKestoPropertyClass_MovieAudioExtraction_Audio,
                kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout, sizeof layout, &layout);
}

void CMovieAudioExtractor::fillSamples(long long position) {
    // Extraction carries on from where the last fill stopped, so reading in sequence needs no
    // seek. After a chunk of 44100 frames from 0, position 44100 continues while 50000 seeks.
    if (m_needsSeek || position != m_chunkStart + m_chunkFrames) {
        // The position serves as a time value because the record's scale is the sample rate.
        const TimeRecord time{position, TimeScale(m_sampleInfo.m_sampleRate), nullptr};
        setProperty(kKestoPropertyClass_MovieAudioExtraction_Movie,
                    kKestoMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof time, &time);
        m_needsSeek = false;
    }
    m_chunkStart = position;
    const int32_t frames = chunkFrames();
    m_chunk = CBufferRef(new CBuffer(int(byteSize(frames)), false));
    AudioBufferList list{
        1, {{UInt32(m_sampleInfo.m_channels), UInt32(m_chunk->getCapacity()), m_chunk->getModifiablePtr()}}};
    UInt32 delivered = UInt32(frames);
    UInt32 flags = 0;
    const OSStatus status = MovieAudioExtractionFillBuffer(m_extraction, &delivered, &list, &flags);
    if (status != noErr) {
        // Empties the cached range, since the new buffer holds no usable frames.
        m_chunkFrames = 0;
        internal::throwStatus<CException>(kinds::kParam, status, "Error from MovieAudioExtractionFillBuffer: %d",
                                          int(status));
    }
    // The count comes back through delivered and may be smaller than asked for, so the cached
    // range ends where the real data does.
    m_chunkFrames = int32_t(delivered);
}

// frameCount goes in as the number wanted, with -1 for one chunk, and comes out as the number
// available.
void CMovieAudioExtractor::getSamples(const CBufferRef &buffer, long long position, int &frameCount) {
    if (frameCount == -1) {
        frameCount = chunkFrames();
    } else if (frameCount < 0) {
        internal::throwFailure<CParamException>(kinds::kParam, "negative frame count %d", frameCount);
    }
    setupSession();
    // Tested against the count as requested, before it is cut to the movie's end, so the buffer
    // must have room for all of it even near the end.
    if (buffer->getCapacity() < byteSize(frameCount)) {
        internal::throwFailure<CParamException>(kinds::kParam, "Buffer too small for requested frame count");
    }
    char *out = buffer->getModifiablePtr();
    if (m_noAudio) {
        std::memset(out, 0, size_t(byteSize(frameCount)));
        return;
    }
    const long long total = totalFramesInMovie();
    // At position 110000 of 110250 frames, a request for 1000 is cut to 250.
    if (total < position + frameCount) {
        frameCount = int(total - position);
    }
    // Each pass either copies what the chunk still holds or loads the chunk starting at the
    // missing frame. With frames 0 to 44099 cached, 200 frames from 44000 are copied as 100, then
    // 100 more after a fill at 44100.
    for (int done = 0; done < frameCount;) {
        const long long at = position + done;
        if (at < m_chunkStart || at >= m_chunkStart + m_chunkFrames) {
            fillSamples(at);
            // Nothing delivered means the sound ended before the computed duration; returning here
            // reports the frames copied so far and keeps the loop from repeating forever.
            if (m_chunkFrames == 0) {
                frameCount = done;
                return;
            }
            continue;
        }
        const auto into = int(at - m_chunkStart);
        // Limited by the end of the chunk and by the frames still wanted, so neither buffer is
        // overrun.
        const int count = std::min(m_chunkFrames - into, frameCount - done);
        std::memcpy(out + byteSize(done), m_chunk->getBufferPtr() + byteSize(into), size_t(byteSize(count)));
        done += count;
    }
}

} // namespace tessik
