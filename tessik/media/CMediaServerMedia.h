// CMediaServerMedia: a clip of another application described by a
// "mediaserver" URL, answered from the URL's parameters (read afresh on
// every call, each only through CURL::getParameterValue) without opening
// any movie.
//
// Construction checks that the URL's POSIX path opens for reading (opened
// without blocking, so a FIFO never holds it up) and keeps nothing.
// duration: "framerate", "in", "out" (and "startTC" when a start is asked
// for); naturalBounds: "width" and "height"; naturalFieldDominance:
// "fieldDom" (1, 2 or 3, else 100); isNativePixelFormat: "nativeCodec" (32
// when absent or 'NONE') and "appSignature" (a clip of the editing
// application, 'Zovk' or "com.sorvani.zovk", never has '2vuy' natively);
// getSoundData: 16-bit big-endian linear PCM at "sampleRate" (48000 when it
// cannot be read) with the channels of "channelLayout" (stereo when it
// cannot be read), and no length.
//
// Errors: a path that does not open throws CParamException "couldn't open
// Media Server URL File: %s"; a missing required parameter the
// null-reference error, a URL without parameters the parameter error of
// getParameterValue; a bad "startTC" CParamException "badly formed string:
// %s"; a "nativeCodec" of another length than four CParamException "string
// not 4 bytes long"; no decompressor for the native codec
// CNullPointerException "Error: c is null!"; a length (out - in) outside 32
// bits CParamException "clip length outside 32 bits: %lld".
#pragma once

#include "tessik/media/CMedia.h"

class CMediaServerMedia : public tessik::CVideoUtilities::CMedia {
  public:
    explicit CMediaServerMedia(const CURLRef &url);

    tessik::CTimeCode duration(tessik::CTimeCode *start) const override;
    bool isNativePixelFormat(int pixelFormat) const override;
    tessik::CTolmRect naturalBounds() const override;
    int naturalFieldDominance() const override;
    bool getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames) override;
    bool hasAudio() const override;

  private:
    tessik::CStringRef parameter(const tessik::CStringRef &name) const;
};
