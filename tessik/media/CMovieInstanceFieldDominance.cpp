// CMovieInstance: field dominance, decided once through ever more costly
// tests.

#include "tessik/media/CMovieInstance.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/MediaSamples.h"
#include "platform/movies/MovieRendering.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CMovieToYUV.h"
#include "tessik/media/CVideoUtilities.h"
#include "tessik/media/FieldOrderAnalysis.h"
#include "tessik/media/internal/MovieTracks.h"
#include "tessik/media/internal/MovieWorldKeeper.h"

#include <climits>
#include <optional>

namespace tessik {

namespace {

using HandleRef = CSharedObjectRef<CHandle>;

constexpr int kProgressive = 1;
constexpr int kUpperFieldFirst = 2;
constexpr int kLowerFieldFirst = 3;
// Equal to the header's starting value of m_fieldDominance, so a fresh instance reads as
// undecided. A step that cannot tell leaves or returns it, which passes the question on.
constexpr int kUndetermined = 100;

// The DV100 frame header byte that marks the field order, and where the
// order is.
constexpr Size kDV100HeaderMark = 453;
// The later of the two offsets, so one size test covers both reads: a sample needs at least 457
// bytes.
constexpr Size kDV100FieldByte = 456;
constexpr UInt8 kDV100Mark = 0x61;
constexpr UInt8 kDV100UpperFirst = 0x40;
// The 'fiel' detail of a frame whose upper field comes first.
constexpr UInt8 kFieldDetailUpperFirst = 9;

} // namespace

// Each step runs only while the answer is undetermined. An exception from the rate or codec step
// leaves before m_fieldDominance is written, so the next call starts afresh.
int CMovieInstance::naturalFieldDominance() {
    if (m_fieldDominance != kUndetermined) {
        return m_fieldDominance;
    }
    int dominance = kUndetermined;
    try {
        const int given = m_url->getParameterValue(CVideoUtilities::kFieldDomTag)->toInt();
        // The range test relies on the three answers being consecutive, 1 to 3; a parameter of 0
        // or 4 is ignored.
        if (given >= kProgressive && given <= kLowerFieldFirst) {
            dominance = given;
        }
    } catch (const CException &) {
        // No URL, no parameters or no such parameter: the cascade goes on.
    }
    if (dominance == kUndetermined) {
        // Other rates count as progressive: 24 frames a second ends the cascade here, before any
        // frame is rendered.
        const double rate = duration(nullptr).m_rate;
        if (!CTimeCode::sameRate(rate, CTimeCode::k_rate_NTSC) && !CTimeCode::sameRate(rate, CTimeCode::k_rate_PAL)) {
            dominance = kProgressive;
        }
    }
    if (dominance == kUndetermined) {
        if (isNativepixelFormat(int(FourCC("dvc "))) || isNativepixelFormat(int(FourCC("dvcp")))) {
            dominance = kLowerFieldFirst;
        } else if (isNativepixelFormat(int(FourCC("dvhp")))) {
            dominance = kProgressive;
        } else if (isNativepixelFormat(int(FourCC("dvh5"))) || isNativepixelFormat(int(FourCC("dvh6")))) {
            dominance = dv100FieldOrder();
        } else {
            dominance = icmPropertyFieldOrder();
        }
    }
    if (dominance == kUndetermined) {
        try {
            // The costliest step, as it renders up to 20 pairs of frames. A failure here only
            // loses the answer, and the progressive fallback is then stored like any other result.
            dominance = analyzeStreamForFieldOrder(10, 50, 5, 20);
        } catch (const CException &) {
            dominance = kUndetermined;
        }
    }
    if (dominance == kUndetermined) {
        dominance = kProgressive;
    }
    m_fieldDominance = dominance;
    return dominance;
}

int CMovieInstance::dv100FieldOrder() {
    const Track track = internal::firstEnabledVideoTrack(m_movie);
    if (track == nullptr) {
        return kUndetermined;
    }
    const HandleRef sample = new CHandle(0);
    // The status is not used: the handle starts empty, so a read that fills nothing fails the size
    // test below.
    GetMediaSample(GetTrackMedia(track), sample->getHandle(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1,
                   nullptr, nullptr);
    // Both bytes must lie inside the sample: a truncated frame says nothing.
    if (GetHandleSize(sample->getHandle()) <= kDV100FieldByte) {
        return kUndetermined;
    }
    const UInt8 *bytes = reinterpret_cast<const UInt8 *>(*sample->getHandle());
    if (bytes[kDV100HeaderMark] != kDV100Mark) {
        return kUndetermined;
    }
    // One bit decides: 0xC0 has 0x40 set and means upper first, 0x80 means lower first.
    return (bytes[kDV100FieldByte] & kDV100UpperFirst) != 0 ? kUpperFieldFirst : kLowerFieldFirst;
}

int CMovieInstance::icmPropertyFieldOrder() {
    const Track track = internal::firstEnabledVideoTrack(m_movie);
    if (track == nullptr) {
        return kUndetermined;
    }
    const HandleRef description = new CHandle(0);
    const auto image = reinterpret_cast<ImageDescriptionHandle>(description->getHandle());
    // The null data handle asks for the sample description alone, without the frame's data.
    if (GetMediaSample(GetTrackMedia(track), nullptr, 0, nullptr, 0, nullptr, nullptr,
                       reinterpret_cast<SampleDescriptionHandle>(image), nullptr, 1, nullptr, nullptr) != noErr ||
        GetHandleSize(description->getHandle()) == 0) {
        return kUndetermined;
    }
    UInt8 fields[2] = {0, 0};
    if (ICMImageDescriptionGetProperty(image, kICMImageDescriptionPropertyClass,
                                       kICMImageDescriptionPropertyID_FieldInfo, sizeof fields, fields,
                                       nullptr) != noErr) {
        return kUndetermined;
    }
    // fields holds the field count, then the detail: {1, 0} is progressive, {2, 9} upper first,
    // and two fields with any other detail lower first.
    if (fields[0] == 0) {
        return kUndetermined;
    }
    if (fields[0] == 1) {
        return kProgressive;
    }
    return fields[1] == kFieldDetailUpperFirst ? kUpperFieldFirst : kLowerFieldFirst;
}

// Pairs of consecutive frames at bisected positions of the movie, voted on
// their comb artefacts.
int CMovieInstance::analyzeStreamForFieldOrder(long minRows, long maxRows, long minPairs, long maxPairs) {
    SAnalyzeRecord record{};
    const CTolmRect bounds = naturalBounds();
    record.width = int16_t(bounds.right - bounds.left);
    record.height = int16_t(bounds.bottom - bounds.top);
    // Frames too small to hold a row triple say nothing: render none.
    if (record.height < 5 || record.width <= 0) {
        return kUndetermined;
    }
    // Two bytes a pixel for '2vuy' plus 128 more per row: 720 x 486 needs 1568 * 486 = 762048
    // bytes. size_t keeps the product from overflowing before it is checked against the int that
    // CBuffer takes.
    const size_t frameBytes = (2 * size_t(record.width) + 128) * size_t(record.height);
    if (frameBytes > size_t(INT_MAX)) {
        internal::throwFailure<CParamException>(kinds::kParam, "a frame of %d x %d pixels is too large to analyse",
                                                record.width, record.height);
    }
    const CBufferRef frameA = new CBuffer(int(frameBytes), false);
    const CBufferRef frameB = new CBuffer(int(frameBytes), false);
    // The keeper puts the movie's world back before the renderer goes.
    std::optional<CMovieToYUV> renderer;
    const internal::MovieWorldKeeper keeper(m_movie);
    // Built after the keeper, which thus holds the movie's world from before the renderer existed;
    // the optional is declared earlier so that it is destroyed later.
    renderer.emplace(this, record.width, record.height);
    const OSType visual = VisualMediaCharacteristic;
    // Gives the start of the next video sample after the given time, or a negative value when
    // there is none.
    const auto nextVideoSample = [&](TimeValue after) {
        TimeValue next = -1;
        GetMovieNextInterestingTime(m_movie, nextTimeMediaSample, 1, &visual, after, 0x10000, &next, nullptr);
        return next;
    };
    unsigned numerator = 0;
    unsigned denominator = unsigned(minPairs) + 1;
    bool firstRound = false;
    const long length = GetMovieDuration(m_movie);
    for (long pair = 0; pair < maxPairs; ++pair) {
        long position = GetNextTimeVal(length, numerator, denominator, firstRound);
        // The search passes over a sample starting exactly at the given time. Stepping back from
        // 100 to 99 lets a frame that starts at 100 be found.
        if (position > 0) {
            --position;
        }
        const TimeValue first = nextVideoSample(TimeValue(position));
        if (first < 0) {
            break;
        }
        renderer->movieToYUV(first, frameA);
        const TimeValue second = nextVideoSample(first);
        if (second < 0) {
            break;
        }
        renderer->movieToYUV(second, frameB);
        AnalyzeFieldOrderL(frameA->getModifiablePtr(), frameB->getModifiablePtr(), int(minRows), int(maxRows), record);
        // pair counts from 0, so with minPairs 5 the first early stop can come after the seventh
        // pair. Leaving the loop keeps the votes already in record.
        if (pair > minPairs && AnalyzeRecord(record) != kUndetermined) {
            break;
        }
    }
    return AnalyzeRecord(record);
}

} // namespace tessik
