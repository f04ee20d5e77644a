// CKestoMedia: the media of a movie file or a "cmpmf" surround group,
// answered by a movie instance that it keeps open for its whole life.
//
// A "cmpmf" URL opens a CSurroundGroupMovieInstance, any other a
// CMovieInstance with its marker tracks disabled and the new-movie flags 5
// (active, no question about unresolved data references). Every question
// goes to the movie instance; getSoundData gathers the enabled audio tracks:
// the first track's description with the channels of all of them, and the
// longest track's length. Construction passes on what opening the movie
// raises.
#pragma once

#include "tessik/media/CMedia.h"
#include "tessik/media/CMovieInstance.h"

class CKestoMedia : public tessik::CVideoUtilities::CMedia {
  public:
    explicit CKestoMedia(const CURLRef &url);
    ~CKestoMedia() override;

    tessik::CTimeCode duration(tessik::CTimeCode *start) const override;
    tessik::CStringRef reelName() const override;
    bool isNativePixelFormat(int pixelFormat) const override;
    tessik::CTolmRect naturalBounds() const override;
    tessik::CTolmRect encodedBounds() override;
    int naturalFieldDominance() const override;
    bool getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames) override;
    float pixelAspectRatio() const override;
    int32_t getMarkerTrackIndex(uint32_t userDataType, uint32_t kind) const override;
    int32_t countMarkers(int32_t textTrackIndex) const override;
    void getNthMarker(int32_t textTrackIndex, int n, tessik::CTimeCode &time, tessik::CStringRef &text) override;
    bool hasVideo() const override;
    bool hasAudio() const override;

  private:
    tessik::CMovieInstanceRef m_movieInstance;
};
