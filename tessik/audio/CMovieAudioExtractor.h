// tessik::CMovieAudioExtractor: the mixed sound of a movie as linear PCM in
// a format the client chooses, frame-accurately from any position, through
// the movie toolkit's audio extraction.
//
// Reads ahead in chunks of one second (the integer rate in frames, or the
// truncated sample rate when the integer rate is 0) and serves requests
// from the current chunk; the extraction seeks only when a request does not
// continue where the last chunk ended. A movie without an enabled sound
// track yields silence. A format that is not valid takes the first sound
// track's rate and channels as 16-bit integers (its own depth for linear
// PCM).
//
// getSamples copies frameCount frames from position into the start of the
// buffer, packed and interleaved big-endian, and sets frameCount to the
// frames delivered (total - position at the movie's end, which is negative
// past it; the frames copied when the extraction runs dry). A frameCount of
// -1 asks for one chunk and is replaced by that count on entry.
//
// Failures: CParamException "CMovieAudioExtractor::CMovieAudioExtractor
// could not get ASBD for track" (no usable format from the first sound
// track), "bad sample rate for audio extraction" (a movie with sound and a
// chunk of no frames), "negative frame count %d" (below -1, before anything
// is copied) and "Buffer too small for requested frame count"; CException of
// kind kinds::kParam with the toolkit's status and "error: Error from
// MovieAudioExtraction<Call>: %d" when the extraction fails. The URL
// constructor's opening failures come from CMovieInstance.
//
// No locks: one thread at a time. totalFramesInMovie changes the movie's
// time scale for its length, so the movie is not used elsewhere meanwhile.
#pragma once

#include "platform/movies/MovieAudioExtraction.h"
#include "tessik/audio/CAudioSampleInfo.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/media/CMovieInstance.h"
#include "tessik/url/CURL.h"

#include <cstdint>

namespace tessik {

class CMovieAudioExtractor : public CSharedObject {
  public:
    CMovieAudioExtractor(const CURLRef &url, const CAudioSampleInfo &format);
    CMovieAudioExtractor(const CMovieInstanceRef &movie, const CAudioSampleInfo &format);
    CMovieAudioExtractor(const CMovieAudioExtractor &) = delete;
    CMovieAudioExtractor &operator=(const CMovieAudioExtractor &) = delete;
    ~CMovieAudioExtractor() override;

    CAudioSampleInfo getSampleInfo() const { return m_sampleInfo; }
    virtual long long totalFramesInMovie();
    virtual void getSamples(const CBufferRef &buffer, long long position, int &frameCount);

  private:
    void initialise();
    // The frames of one chunk.
    int32_t chunkFrames() const;
    int64_t byteSize(int64_t frames) const;
    void setupSession();
    void setProperty(KestoPropertyClass propClass, KestoPropertyID propID, ByteCount size, const void *value);
    void fillSamples(long long position);

    CMovieInstanceRef m_movieRef;
    CAudioSampleInfo m_sampleInfo;
    CBufferRef m_chunk;
    int64_t m_chunkStart = -1;
    int32_t m_chunkFrames = 0;
    int32_t m_noAudio = false;
    MovieAudioExtractionRef m_extraction = nullptr;
    int32_t m_needsSeek = false;
};

} // namespace tessik
