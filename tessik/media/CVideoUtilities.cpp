/*
 * Builds media-server URLs, reads display names back out of URLs and meta files, and answers
 * questions about the media behind a URL. Text going into a URL passes through escapedPiece or
 * escapedValue, except the display name, which convertCharsToHex turns into digits that
 * convertHexToUTF8String later decodes. The getMedia queries share askMedia, which makes a media
 * object for one call and keeps no state between calls. The writer and the readers agree only
 * through the parameter names in the format string and the tag constants, so these must change
 * together.
 */
#include "tessik/media/CVideoUtilities.h"

#include "platform/cf/CFDictionary.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/NumberConversion.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CMedia.h"
#include "tessik/media/internal/MetaFile.h"

#include <cstring>
#include <string>

namespace tessik {

// These three hold bare schemes, not whole URLs; getFileMediaType compares a URL's scheme with
// them.
const CStringRef CVideoUtilities::kMetaFileURL = CSTR("cmpmf");
const CStringRef CVideoUtilities::kFauxMediaURL = CSTR("faux");
const CStringRef CVideoUtilities::kMediaServerMediaURL = CSTR("mediaserver");
// Each tag must be spelled as in kMediaServerURLFormatString, which repeats the names literally.
// kDisplayNameTag is also the key that MetaFileURLDisplayName looks up in a meta file.
const CStringRef CVideoUtilities::kAppSignatureTag = CSTR("appSignature");
const CStringRef CVideoUtilities::kItemNameTag = CSTR("itemname");
const CStringRef CVideoUtilities::kFrameRateTag = CSTR("framerate");
const CStringRef CVideoUtilities::kInTag = CSTR("in");
const CStringRef CVideoUtilities::kOutTag = CSTR("out");
const CStringRef CVideoUtilities::kDisplayNameTag = CSTR("displayName");
const CStringRef CVideoUtilities::kNativeCodecTag = CSTR("nativeCodec");
const CStringRef CVideoUtilities::kWidthTag = CSTR("width");
const CStringRef CVideoUtilities::kHeightTag = CSTR("height");
const CStringRef CVideoUtilities::kStartTCTag = CSTR("startTC");
const CStringRef CVideoUtilities::kFieldDomTag = CSTR("fieldDom");
const CStringRef CVideoUtilities::kChannelLayoutTag = CSTR("channelLayout");
const CStringRef CVideoUtilities::kSampleRateTag = CSTR("sampleRate");
const CStringRef CVideoUtilities::kMetaFileType = CSTR("metafile-type");
const CStringRef CVideoUtilities::kSurroundFileType = CSTR("surround-group");
const char *const CVideoUtilities::kMediaServerURLFormatString =
    "%s://%s;appSignature=%s&itemname=%s&framerate=%s&in=%d&out=%d&nativeCodec=%s&displayName=%s&width=%d&height=%d&"
    "startTC=%s&fieldDom=%d&channelLayout=%d&sampleRate=%d";

namespace {

using platform::ScopedRef;

constexpr char hexChars[] = "0123456789ABCDEF";

// The text escaped for a URL in UTF-8, the characters that would end the
// path or break the parameters escaped too.
CStringRef escapedPiece(const CString &text) {
    // '%' has to be in this set: the literal text "%41" then travels as "%2541" and is read back
    // as "%41", where an unescaped '%' would be read back as "A".
    const ScopedRef<CFStringRef> alsoEscape(CFStringCreateWithCString(nullptr, "%;?#", kCFStringEncodingUTF8));
    return CString::escapeString(text, nullptr, alsoEscape.get(), kCFStringEncodingUTF8);
}

// A value that the parameter split reads back as given.
CStringRef escapedValue(const CString &text) {
    // The raw text is tested, before any escaping. The path does not come through here, so a file
    // name with '&' is accepted; it stands before the ';' and is not part of the parameter split.
    if (std::strchr(text.getUTF8Ptr(), '&') != nullptr) {
        internal::throwFailure<CParamException>(kinds::kParam, "text not allowed in a media-server URL: %s",
                                                text.getUTF8Ptr());
    }
    return escapedPiece(text);
}

// Bytes that are not UTF-8 make this constructor throw, which convertHexToUTF8String relies on.
CStringRef utf8(const char *text) { return new CString(text, kCFStringEncodingUTF8); }

// Two upper-case digits per byte, high half first: "A&" becomes "4126", so a display name may hold
// characters that escapedValue refuses. The bytes are read as unsigned because a negative char
// above 0x7F would index outside hexChars.
CStringRef convertCharsToHex(const char *text) {
    std::string hex;
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at != 0; ++at) {
        hex += hexChars[*at >> 4];
        hex += hexChars[*at & 0xF];
    }
    return utf8(hex.c_str());
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which the caller must test before
// combining two digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

CURLRef CVideoUtilities::CreateMediaServerURL(const CStringRef &mediaFilePath, const CStringRef &itemName,
                                              double frameRate, int in, int out, const char *appSignature, long width,
                                              long height, const char *startTimecode, long fieldDominance,
                                              int nativeCodec, const char *displayName, double sampleRate,
                                              unsigned int channelLayout) {
    // Both C texts are checked before anything is built from them; a null displayName is allowed
    // and becomes an empty value below.
    throwIfNull(appSignature, "appSignature");
    throwIfNull(startTimecode, "startTimecode");
    const CStringRef path = escapedPiece(*mediaFilePath);
    const CStringRef item = escapedValue(*itemName);
    const CStringRef signature = escapedValue(*utf8(appSignature));
    const CStringRef start = escapedValue(*utf8(startTimecode));
    const CStringRef codec = escapedPiece(*CStringRef(CString::createFrom4CharCode(uint32_t(nativeCodec))));
    const CStringRef rate = CString::fromDouble(frameRate, true, -1);
    const CStringRef hexName = convertCharsToHex(displayName != nullptr ? displayName : "");
    // The order must follow the format string, which differs from the parameter order of this
    // method. The long and unsigned figures are cast because "%d" reads an int from the variable
    // arguments, and another width there would be undefined.
    const CStringRef text =
        CString::sprintf(kMediaServerURLFormatString, kMediaServerMediaURL->getUTF8Ptr(), path->getUTF8Ptr(),
                         signature->getUTF8Ptr(), item->getUTF8Ptr(), rate->getUTF8Ptr(), in, out, codec->getUTF8Ptr(),
                         hexName->getUTF8Ptr(), int(width), int(height), start->getUTF8Ptr(), int(fieldDominance),
                         int(channelLayout), internal::saturatingInt32(sampleRate));
    return new CURL(text);
}

CStringRef CVideoUtilities::MediaServerURLDisplayName(const CURLRef &url) {
    // The value is expected to be hex, so a hand-written URL with a plain display name raises the
    // decoder's CParamException.
    return convertHexToUTF8String(url->getParameterValue(kDisplayNameTag));
}

CStringRef CVideoUtilities::MetaFileURLDisplayName(const CURLRef &url) {
    // The name found below is borrowed from this dictionary, so the dictionary must stay held
    // until the CString has been made from it.
    const ScopedRef<CFDictionaryRef> dictionary = internal::readMetaFileDictionary(url);
    const void *name =
        dictionary.get() == nullptr ? nullptr : CFDictionaryGetValue(dictionary.get(), kDisplayNameTag->getStringRef());
    // The type is tested before the cast because a property list may hold a number or an array
    // under this key; that counts as no name.
    if (name == nullptr || CFGetTypeID(name) != CFStringGetTypeID()) {
        return new CString(kCFStringEncodingUTF8);
    }
    return new CString(static_cast<CFStringRef>(name));
}

// A URL without a scheme, like one with an unknown scheme, counts as a movie file, so no URL is
// rejected here.
int CVideoUtilities::getFileMediaType(const CURLRef &url) {
    const CStringRef scheme = url->getScheme();
    if (scheme.isNull()) {
        return kMovieFileMedia;
    }
    if (*scheme == *kFauxMediaURL) {
        return kFauxMedia;
    }
    if (*scheme == *kMediaServerMediaURL) {
        return kMediaServerMedia;
    }
    if (*scheme == *kMetaFileURL) {
        return kMetaFileMedia;
    }
    return kMovieFileMedia;
}

namespace {

// The answer of the URL's media object, which lives for this call only.
template <class Question> auto askMedia(const CURLRef &url, Question question) {
    // The reference holds the media object until the question is answered. The plain auto return
    // type yields a value, so a question cannot hand out a reference into the object that is about
    // to go.
    const CSharedObjectRef<CVideoUtilities::CMedia> media(CVideoUtilities::CMedia::New(url));
    return question(*media);
}

} // namespace

// The start pointer is passed to the media's duration as given, without a check here.
CTimeCode CVideoUtilities::getMediaDuration(const CURLRef &url, CTimeCode *start) {
    return askMedia(url, [start](const CMedia &media) { return media.duration(start); });
}

bool CVideoUtilities::isMediaNativePixelFormat(const CURLRef &url, int pixelFormat) {
    return askMedia(url, [pixelFormat](const CMedia &media) { return media.isNativePixelFormat(pixelFormat); });
}

CTolmRect CVideoUtilities::getMediaNaturalBounds(const CURLRef &url) {
    return askMedia(url, [](const CMedia &media) { return media.naturalBounds(); });
}

float CVideoUtilities::getMediaPixelAspect(const CURLRef &url) {
    return askMedia(url, [](const CMedia &media) { return media.pixelAspectRatio(); });
}

bool CVideoUtilities::mediaHasAudio(const CURLRef &url) {
    return askMedia(url, [](const CMedia &media) { return media.hasAudio(); });
}

int CVideoUtilities::getMediaNaturalFieldDominance(const CURLRef &url) {
    return askMedia(url, [](const CMedia &media) { return media.naturalFieldDominance(); });
}

CStringRef CVideoUtilities::getMediaReelName(const CURLRef &url) {
    return askMedia(url, [](const CMedia &media) { return media.reelName(); });
}

// Example: "C3A9" has two pairs, 12 * 16 + 3 = 195 and 10 * 16 + 9 = 169, the UTF-8 bytes of one
// accented letter. "414" has one whole pair and gives "A".
CStringRef convertHexToUTF8String(const CStringRef &hex) {
    const char *digits = hex->getUTF8Ptr();
    const size_t count = std::strlen(digits) / 2;
    std::string bytes;
    bytes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            internal::throwFailure<CParamException>(kinds::kParam, "not hexadecimal UTF-8 text: %s", digits);
        }
        bytes += char(high * 16 + low);
    }
    // A failure to read the bytes as UTF-8 is turned into the same error as a bad digit, so that
    // callers see one exception type carrying the original digits.
    try {
        return utf8(bytes.c_str());
    } catch (const CException &) {
        internal::throwFailure<CParamException>(kinds::kParam, "not hexadecimal UTF-8 text: %s", digits);
    }
}

} // namespace tessik
