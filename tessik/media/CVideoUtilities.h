// tessik::CVideoUtilities: the media URL kinds and the media-server URL.
//
// A media URL's scheme names its kind (getFileMediaType, compared exactly):
// "faux" placeholder media (100), "mediaserver" clips described by their
// parameters (2), "cmpmf" surround-group meta files (3), anything else a
// movie file (1). CreateMediaServerURL writes kMediaServerURLFormatString
// with every piece escaped once by the platform's URL escaping; the path,
// item name, signature, codec and start-timecode texts also escape '%', ';',
// '?' and '#', so the path stays whole and every value reads back through
// CURL::getParameterValue as given. The display name travels as the hex of
// its UTF-8 bytes.
//
// Errors: an item name, signature or start text holding '&' (which no escape
// can carry past the parameter split) throws CParamException "text not
// allowed in a media-server URL: %s"; null C texts throw
// CNullPointerException naming them, null references the null-reference
// error. convertHexToUTF8String throws CParamException "not hexadecimal
// UTF-8 text: %s" for a character other than 0-9, a-f, A-F, or bytes that
// are not UTF-8. MetaFileURLDisplayName never fails for the file: anything
// but a regular file of at most 16 MiB holding a property-list dictionary
// with a "displayName" string gives the empty string.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/media/CTolmRect.h"
#include "tessik/timecode/CTimeCode.h"
#include "tessik/url/CURL.h"

namespace tessik {

class CVideoUtilities {
  public:
    enum MediaType : int {
        kMovieFileMedia = 1,
        kMediaServerMedia = 2,
        kMetaFileMedia = 3,
        kFauxMedia = 100,
    };

    static const CStringRef kMetaFileURL;
    static const CStringRef kFauxMediaURL;
    static const CStringRef kMediaServerMediaURL;
    static const CStringRef kAppSignatureTag;
    static const CStringRef kItemNameTag;
    static const CStringRef kFrameRateTag;
    static const CStringRef kInTag;
    static const CStringRef kOutTag;
    static const CStringRef kDisplayNameTag;
    static const CStringRef kNativeCodecTag;
    static const CStringRef kWidthTag;
    static const CStringRef kHeightTag;
    static const CStringRef kStartTCTag;
    static const CStringRef kFieldDomTag;
    static const CStringRef kChannelLayoutTag;
    static const CStringRef kSampleRateTag;
    static const CStringRef kMetaFileType;
    static const CStringRef kSurroundFileType;
    static const char *const kMediaServerURLFormatString;

    // displayName may be null (an empty value); sampleRate is truncated.
    static CURLRef CreateMediaServerURL(const CStringRef &mediaFilePath, const CStringRef &itemName, double frameRate,
                                        int in, int out, const char *appSignature, long width, long height,
                                        const char *startTimecode, long fieldDominance, int nativeCodec,
                                        const char *displayName, double sampleRate, unsigned int channelLayout);
    static CStringRef MediaServerURLDisplayName(const CURLRef &url);
    static CStringRef MetaFileURLDisplayName(const CURLRef &url);
    static int getFileMediaType(const CURLRef &url);

    // The media behind a URL (tessik/media/CMedia.h).
    class CMedia;

    // Per-URL queries: each makes the URL's media object (CMedia::New), asks
    // it one question and drops it, passing on whatever either raises.
    static CTimeCode getMediaDuration(const CURLRef &url, CTimeCode *start);
    static bool isMediaNativePixelFormat(const CURLRef &url, int pixelFormat);
    static CTolmRect getMediaNaturalBounds(const CURLRef &url);
    static float getMediaPixelAspect(const CURLRef &url);
    static bool mediaHasAudio(const CURLRef &url);
    static int getMediaNaturalFieldDominance(const CURLRef &url);
    static CStringRef getMediaReelName(const CURLRef &url);
};

// The UTF-8 text whose bytes the hex digits spell, two digits a byte (an odd
// last digit is ignored).
CStringRef convertHexToUTF8String(const CStringRef &hex);

} // namespace tessik
