/*
 * Builds the media object for a URL and supplies the answers that subclasses inherit. New maps the
 * URL's kind to a class, constructs it and then stores the URL in the base part. Encoded bounds
 * and pixel aspect are worked out through the virtual naturalBounds, so a subclass that replaces
 * only that method changes all three.
 */
#include "tessik/media/CMedia.h"

#include "tessik/media/CFauxMedia.h"
#include "tessik/media/CKestoMedia.h"
#include "tessik/media/CMediaServerMedia.h"
#include "tessik/media/internal/FrameAspect.h"

#include <cstring>

namespace tessik {

CVideoUtilities::CMedia *CVideoUtilities::CMedia::New(const CURLRef &url) {
    CMedia *media = nullptr;
    switch (getFileMediaType(url)) {
    case kMediaServerMedia:
        media = new CMediaServerMedia(url);
        break;
    case kFauxMedia:
        media = new CFauxMedia;
        break;
    default:
        media = new CKestoMedia(url);
        break;
    }
    // Set only after construction, so a subclass constructor must use its url argument;
    // CMediaServerMedia's parameter method depends on this assignment.
    media->m_url = url;
    return media;
}

CVideoUtilities::CMedia::~CMedia() = default;

CStringRef CVideoUtilities::CMedia::reelName() const { return nullptr; }

CTolmRect CVideoUtilities::CMedia::encodedBounds() { return naturalBounds(); }

int CVideoUtilities::CMedia::naturalFieldDominance() const { return 100; }

// Both outputs are cleared, so nothing left over from the caller remains beside the false result.
bool CVideoUtilities::CMedia::getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames) {
    std::memset(&description, 0, sizeof description);
    frames = 0;
    return false;
}

float CVideoUtilities::CMedia::pixelAspectRatio() const { return internal::pixelAspectOfFrame(naturalBounds()); }

int32_t CVideoUtilities::CMedia::getMarkerTrackIndex(uint32_t, uint32_t) const { return -1; }

int32_t CVideoUtilities::CMedia::countMarkers(int32_t) const { return 0; }

// Leaves time and text untouched, in keeping with a marker count of 0.
void CVideoUtilities::CMedia::getNthMarker(int32_t, int, CTimeCode &, CStringRef &) {}

bool CVideoUtilities::CMedia::hasVideo() const { return true; }

bool CVideoUtilities::CMedia::hasAudio() const { return false; }

} // namespace tessik
