/*
 * Forwards media questions to a single movie instance, which is chosen by the URL's scheme during
 * construction. Most answers pass through unchanged, and marker indexes and counts are narrowed to
 * 32 bits on the way. getSoundData is the exception: it walks the audio tracks with several calls
 * and merges them into one summary.
 */
#include "tessik/media/CKestoMedia.h"

#include "tessik/media/CSurroundGroupMovieInstance.h"

using tessik::CMovieInstance;
using tessik::CStringRef;
using tessik::CTimeCode;
using tessik::CTolmRect;
using tessik::CVideoUtilities;

namespace {

CMovieInstance *openMovie(const CURLRef &url) {
    const CStringRef scheme = url->getScheme();
    // The null test has to come first because the comparison dereferences scheme; a URL without a
    // scheme is opened as an ordinary movie.
    if (!scheme.isNull() && *scheme == *CVideoUtilities::kMetaFileURL) {
        return new tessik::CSurroundGroupMovieInstance(url);
    }
    // Marker tracks disabled; the movie active, no question about
    // unresolved data references.
    return new CMovieInstance(url, true, 5);
}

} // namespace

CKestoMedia::CKestoMedia(const CURLRef &url) : m_movieInstance(openMovie(url)) {}

CKestoMedia::~CKestoMedia() { m_movieInstance = nullptr; }

CTimeCode CKestoMedia::duration(CTimeCode *start) const { return m_movieInstance->duration(start); }

CStringRef CKestoMedia::reelName() const { return m_movieInstance->reelName(); }

bool CKestoMedia::isNativePixelFormat(int pixelFormat) const {
    return m_movieInstance->isNativepixelFormat(pixelFormat);
}

CTolmRect CKestoMedia::naturalBounds() const { return m_movieInstance->naturalBounds(); }

CTolmRect CKestoMedia::encodedBounds() { return m_movieInstance->encodedBounds(); }

int CKestoMedia::naturalFieldDominance() const { return m_movieInstance->naturalFieldDominance(); }

// Channels add up while lengths take the maximum. A stereo first track of 48000 frames and a mono
// second track of 96000 give the first track's format with 3 channels, and 96000 frames. Without a
// described track the result is false, with frames and the channel count 0.
bool CKestoMedia::getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames) {
    frames = 0;
    bool found = false;
    UInt32 channels = 0;
    const long tracks = m_movieInstance->getNumberOfAudioTracks();
    // Track numbers start at 1, so the last one equals the track count.
    for (long index = 1; index <= tracks; ++index) {
        AudioStreamBasicDescription track{};
        // A track that yields no description adds neither channels nor length, and the walk goes
        // on to the next.
        if (!m_movieInstance->getASBDForAudioTrack(index, track)) {
            continue;
        }
        found = true;
        channels += track.mChannelsPerFrame;
        unsigned long long count = 0;
        m_movieInstance->getSampleCountForAudioTrack(index, count);
        if (count > frames) {
            frames = count;
        }
        if (index == 1) {
            description = track;
        }
    }
    // Only the channel count is a sum; the byte sizes per frame and packet are not scaled to match
    // it.
    description.mChannelsPerFrame = channels;
    return found;
}

float CKestoMedia::pixelAspectRatio() const { return m_movieInstance->pixelAspectRatio(); }

int32_t CKestoMedia::getMarkerTrackIndex(uint32_t userDataType, uint32_t kind) const {
    return int32_t(m_movieInstance->getMarkerTrackIndex(userDataType, kind));
}

int32_t CKestoMedia::countMarkers(int32_t textTrackIndex) const {
    return int32_t(m_movieInstance->countMarkers(textTrackIndex));
}

void CKestoMedia::getNthMarker(int32_t textTrackIndex, int n, CTimeCode &time, CStringRef &text) {
    m_movieInstance->getNthMarker(textTrackIndex, n, time, text);
}

bool CKestoMedia::hasVideo() const { return m_movieInstance->hasVideo(); }

bool CKestoMedia::hasAudio() const { return m_movieInstance->hasAudio(); }
