/*
 * Answers media questions by converting URL parameters at the time of each call. The parameter
 * method reads m_url, which CMedia::New fills in after construction, so the constructor works from
 * its own argument and merely probes the file. Conversion errors reach the caller except in
 * getSoundData, which falls back to defaults. isNativePixelFormat is the one answer that may go
 * beyond the URL, to the installed decompressors.
 */
#include "tessik/media/CMediaServerMedia.h"

#include "platform/movies/Components.h"
#include "platform/movies/FourCharCode.h"
#include "tessik/audio/CAudioSampleInfo.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CMovieToolbox.h"

#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

using tessik::CException;
using tessik::CStringRef;
using tessik::CTimeCode;
using tessik::CVideoUtilities;

namespace {

// Layout tag 101 (stereo) in the high 16 bits, two channels in the low 16.
constexpr uint32_t kDefaultChannelLayout = 6619138;
constexpr int kDefaultSampleRate = 48000;
constexpr const char *kEditingApplicationBundleID = "com.sorvani.zovk";

} // namespace

CMediaServerMedia::CMediaServerMedia(const CURLRef &url) {
    const CStringRef path = url->getFileSystemPath(CURL::kPOSIXPathStyle);
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal path from becoming the controlling terminal.
    const int descriptor = open(path->getUTF8Ptr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        tessik::internal::throwFailure<tessik::CParamException>(
            tessik::kinds::kParam, "couldn't open Media Server URL File: %s", path->getUTF8Ptr());
    }
    // Only the success of the open matters; nothing is read.
    close(descriptor);
}

CStringRef CMediaServerMedia::parameter(const CStringRef &name) const { return m_url->getParameterValue(name); }

CTimeCode CMediaServerMedia::duration(CTimeCode *start) const {
    const double rate = parameter(CVideoUtilities::kFrameRateTag)->toDouble();
    // Widened before subtracting so that the difference cannot overflow int: out 2147483647 with
    // in -1 gives 2147483648, which the range check then rejects.
    const long long frames = static_cast<long long>(parameter(CVideoUtilities::kOutTag)->toInt()) -
                             parameter(CVideoUtilities::kInTag)->toInt();
    if (frames < std::numeric_limits<int>::min() || frames > std::numeric_limits<int>::max()) {
        tessik::internal::throwFailure<tessik::CParamException>(tessik::kinds::kParam,
                                                                "clip length outside 32 bits: %lld", frames);
    }
    CTimeCode length(rate, false);
    length.setFromFrameNum(int(frames));
    if (start != nullptr) {
        start->setFromArchiveString(parameter(CVideoUtilities::kStartTCTag));
        // The length takes over the drop-frame labelling of the start timecode but keeps its frame
        // count. At 29.97, 1800 frames read 00:01:00:00 without drop frame and 00:01:00;02 with
        // it. When no start is requested, the length stays non-drop.
        if (start->m_dropFrame != length.m_dropFrame) {
            CTimeCode relabelled(rate, start->m_dropFrame != 0);
            relabelled.setFromFrameNum(length.frameNumber());
            length = relabelled;
        }
    }
    return length;
}

bool CMediaServerMedia::isNativePixelFormat(int pixelFormat) const {
    const CStringRef nativeCodec = parameter(CVideoUtilities::kNativeCodecTag);
    OSType codec = nativeCodec.isNull() ? FourCC("NONE") : nativeCodec->toFourCharCode();
    if (codec == FourCC("NONE")) {
        codec = 32;
    }
    const CStringRef signature = parameter(CVideoUtilities::kAppSignatureTag);
    const bool fromEditingApplication = signature->equals("Zovk") || signature->equals(kEditingApplicationBundleID);
    // Must come before the codec comparison, or a clip of that application whose native codec is
    // itself '2vuy' would be reported as native.
    if (fromEditingApplication && OSType(pixelFormat) == FourCC("2vuy")) {
        return false;
    }
    // An exact match is settled here without entering the toolkit; with no codec named, format 32
    // takes this exit.
    if (OSType(pixelFormat) == codec) {
        return true;
    }
    // The toolkit knows its decompressors once it has been entered.
    tessik::CMovieToolbox::Enter();
    // The zero fields act as wildcards, so a decompressor from any manufacturer matches this
    // codec.
    const ComponentDescription wanted{FourCC("imdc"), codec, 0, 0, 0};
    const Component decompressor = FindNextComponent(nullptr, &wanted);
    // An absent decompressor is raised as an error and not reported as an unsupported format.
    tessik::throwIfNull(decompressor, "c");
    return tessik::CMovieToolbox::codecSupportsFormat(decompressor, pixelFormat);
}

tessik::CTolmRect CMediaServerMedia::naturalBounds() const {
    const int16_t height = int16_t(parameter(CVideoUtilities::kHeightTag)->toInt());
    const int16_t width = int16_t(parameter(CVideoUtilities::kWidthTag)->toInt());
    // The order is top, left, bottom, right, so a 1920 x 1080 clip gives {0, 0, 1080, 1920}.
    return {0, 0, height, width};
}

int CMediaServerMedia::naturalFieldDominance() const {
    const int code = parameter(CVideoUtilities::kFieldDomTag)->toInt();
    // Codes outside 1 to 3, such as 0 or 4, become 100.
    return code >= 1 && code <= 3 ? code : 100;
}

// Returns true with frames left at 0, so a caller must not take a zero length to mean that there
// is no sound.
bool CMediaServerMedia::getSoundData(AudioStreamBasicDescription &description, unsigned long long &frames) {
    frames = 0;
    uint32_t layout = kDefaultChannelLayout;
    // Layout and rate have separate try blocks, so a failure in one does not discard a readable
    // value in the other. Only CException is absorbed.
    try {
        layout = uint32_t(parameter(CVideoUtilities::kChannelLayoutTag)->toInt());
    } catch (const CException &) {
        // A missing or unreadable layout is stereo.
    }
    int sampleRate = kDefaultSampleRate;
    try {
        sampleRate = parameter(CVideoUtilities::kSampleRateTag)->toInt();
    } catch (const CException &) {
        // A missing or unreadable rate is 48 kHz.
    }
    tessik::CAudioSampleInfo info(double(sampleRate), 1, 16, 0, false);
    // The layout has to be set before toASBD, since the description is produced from info as it
    // stands at that moment.
    info.setChannelLayout(layout);
    description = info.toASBD();
    return true;
}

bool CMediaServerMedia::hasAudio() const { return true; }
