// tessik::CVideoUtilities::CMedia: the media that a URL names, answering
// duration and start timecode, frame size, pixel aspect, native pixel
// formats, field dominance, audio format, reel name and markers.
//
// New picks the class by the URL's kind (CVideoUtilities::getFileMediaType):
// a "mediaserver" clip answers from its URL's parameters (CMediaServerMedia),
// a "faux" URL with fixed placeholder answers (CFauxMedia), a movie file or a
// "cmpmf" surround group through a movie instance (CKestoMedia). The base
// answers what a subclass does not replace: no reel name, encoded bounds the
// natural bounds, field dominance 100 (unknown), no sound, the pixel aspect a
// render-buffer description derives for the natural frame size, no markers,
// video yes and audio no.
//
// Field-dominance codes: 1 progressive, 2 upper field first, 3 lower field
// first, 100 unknown. A null URL raises the null-reference error; New passes
// on what the chosen class's construction raises. One thread at a time uses
// a media object.
#pragma once

#include "platform/audio/AudioFormat.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/media/CTolmRect.h"
#include "tessik/media/CVideoUtilities.h"
#include "tessik/timecode/CTimeCode.h"
#include "tessik/url/CURL.h"

#include <cstdint>

namespace tessik {

class CVideoUtilities::CMedia : public CSharedObject {
  public:
    // A new media object for the URL (count 0; the caller takes it), with
    // m_url set to the URL.
    static CMedia *New(const CURLRef &url);

    CMedia(const CMedia &) = delete;
    CMedia &operator=(const CMedia &) = delete;
    ~CMedia() override;

    // The length; when start is not null it receives the start timecode.
    virtual CTimeCode duration(CTimeCode *start) const = 0;
    virtual CStringRef reelName() const;
    virtual bool isNativePixelFormat(int pixelFormat) const = 0;
    virtual CTolmRect naturalBounds() const = 0;
    virtual CTolmRect encodedBounds();
    virtual int naturalFieldDominance() const;
    // The audio format and its length in frames; false when there is none.
    virtual bool getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames);
    virtual float pixelAspectRatio() const;
    virtual int32_t getMarkerTrackIndex(uint32_t userDataType, uint32_t kind) const;
    virtual int32_t countMarkers(int32_t textTrackIndex) const;
    virtual void getNthMarker(int32_t textTrackIndex, int n, CTimeCode &time, CStringRef &text);
    virtual bool hasVideo() const;
    virtual bool hasAudio() const;

  protected:
    CMedia() = default;

    CURLRef m_url;
};

} // namespace tessik
