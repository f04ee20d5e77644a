// CMovieInstance: frame rate, length and start timecode.

#include "tessik/media/CMovieInstance.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MediaSamples.h"
#include "platform/movies/TimeCodeMedia.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CRenderBuffer.h"
#include "tessik/media/internal/MovieTracks.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tessik {

using internal::firstVisualOrAudibleTrack;
using internal::mediaHandlerOf;
using internal::reportsCharacteristic;

namespace {

// Only the first samples of a long movie decide its rate.
constexpr long kMostSamplesPerTrack = 10000;
constexpr double kUnknownMPEGRate = 15.0;

// A key of the duration histogram: durations equal in seconds are one key,
// whatever their scales.
struct TimeRecordForSTL {
    int64_t value;
    int32_t scale;
    void *base;

    bool operator<(const TimeRecordForSTL &other) const {
        return double(value) / scale < double(other.value) / other.scale;
    }
};

using DurationHistogram = std::map<TimeRecordForSTL, uint32_t>;

// Counts one duration; a duration of 0 or less (or a scale that is none)
// would make the rate infinite or meaningless and is not counted.
bool countDuration(DurationHistogram &histogram, int64_t value, int32_t scale) {
    if (value <= 0 || scale <= 0) {
        return false;
    }
    ++histogram[TimeRecordForSTL{value, scale, nullptr}];
    return true;
}

// The shortest of the most frequent durations.
TimeRecordForSTL dominantDuration(const DurationHistogram &histogram) {
    TimeRecordForSTL chosen{0, 0, nullptr};
    uint32_t most = 0;
    for (const auto &[key, count] : histogram) {
        if (most == 0 || count > most) {
            chosen = key;
            most = count;
        }
    }
    return chosen;
}

// One pass of the histogram over the tracks of one media type: whether it
// counted any duration.
bool countSampleDurations(CMovieInstance &instance, OSType mediaType, DurationHistogram &histogram) {
    bool found = false;
    for (long index = 1;; ++index) {
        const Track track = GetMovieIndTrack(instance.getMovie(), index);
        if (track == nullptr) {
            break;
        }
        const Media media = GetTrackMedia(track);
        throwIfNull(media, "theMedia");
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != mediaType) {
            continue;
        }
        const long count = std::min(GetMediaSampleCount(media), kMostSamplesPerTrack);
        const int32_t scale = GetMediaTimeScale(media);
        std::vector<SampleReference64Record> references(size_t(std::max(count, 0L)));
        long returned = 0;
        const OSErr status =
            GetMediaSampleReferences64(media, 0, nullptr, nullptr, references.data(), count, &returned);
        if (status == mediaHasDisplayOffsetsErr) {
            std::vector<int64_t> durations;
            instance.getBFrameDurations(durations, int(count), media);
            for (const int64_t duration : durations) {
                found = countDuration(histogram, duration, scale) || found;
            }
        } else if (status != noErr) {
            internal::throwStatus<CParamException>(kinds::kParam, status, "Error from GetMediaSampleReferences64 %d",
                                                   int(status));
        } else {
            for (long i = 0; i < returned; ++i) {
                found = countDuration(histogram, references[size_t(i)].durationPerSample, scale) || found;
            }
        }
    }
    return found;
}

// The movie's start from its first timecode track, at the length's rate;
// a length of the other drop-frame kind is relabelled to match.
void readStartTimecode(Movie movie, CTimeCode &length, CTimeCode &start) {
    const Track track = GetMovieIndTrackType(movie, 1, TimeCodeMediaType, movieTrackMediaType);
    if (track == nullptr) {
        return;
    }
    const MediaHandler handler = GetMediaHandler(GetTrackMedia(track));
    TimeCodeDef definition{};
    TimeCodeRecord record{};
    long frameNumber = 0;
    if (TCGetTimeCodeAtTime(handler, TrackTimeToMediaTime(0, track), &frameNumber, &definition, &record, nullptr) !=
        noErr) {
        return; // the start stays 00:00:00:00
    }
    CTimeCode read(length.m_rate, (definition.flags & tcDropFrame) != 0);
    read.m_hours = record.t.hours;
    // 0x80 of the minutes byte is the sign of a negative timecode.
    read.m_minutes = record.t.minutes & 0x7F;
    read.m_seconds = record.t.seconds;
    read.m_frames = record.t.frames;
    start = read;
    if (start.m_dropFrame != length.m_dropFrame) {
        CTimeCode relabelled(length.m_rate, start.m_dropFrame != 0);
        relabelled.setFromFrameNum(length.frameNumber());
        length = relabelled;
    }
}

// Lets the media handlers see the movie once, drawing into a 1 x 1 buffer,
// and puts the movie's own drawing world and matrix back.
void showOneFrame(Movie movie) {
    const CRenderBufferRef buffer = CRenderBuffer::New(32, 1, 1, 0);
    MatrixRecord matrix{};
    GetMovieMatrix(movie, &matrix);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetMovieGWorld(movie, &port, &device);
    SetMovieGWorld(movie, buffer->getGWorldPtr(nullptr, nullptr, 0, false), nullptr);
    MoviesTask(movie, 0);
    SetMovieGWorld(movie, port, device);
    SetMovieMatrix(movie, &matrix);
    UpdateMovie(movie);
    InvalidateMovieRegion(movie, nullptr);
}

} // namespace

CTimeCode CMovieInstance::duration(CTimeCode *startTimecode) {
    DurationHistogram histogram;
    if (!countSampleDurations(*this, VideoMediaType, histogram)) {
        countSampleDurations(*this, SoundMediaType, histogram);
    }
    double rate = 0;
    if (histogram.empty()) {
        rate = getMPEGFrameRate();
    } else {
        const TimeRecordForSTL chosen = dominantDuration(histogram);
        rate = double(chosen.scale) / double(int32_t(chosen.value));
    }
    CTimeCode length(rate, CTimeCode::sameRate(rate, CTimeCode::k_rate_NTSC));
    length.setFromTime(double(GetMovieDuration(m_movie)) / double(GetMovieTimeScale(m_movie)), false);
    if (startTimecode != nullptr) {
        *startTimecode = length;
        startTimecode->setFromTime(0.0, false);
        readStartTimecode(m_movie, length, *startTimecode);
    }
    return length;
}

void CMovieInstance::getBFrameDurations(std::vector<int64_t> &durations, int count, Media media) {
    for (int sample = 1; sample <= count; ++sample) {
        TimeValue64 displayDuration = 0;
        SampleNumToMediaDisplayTime(media, sample, nullptr, &displayDuration);
        if (GetMoviesError() == noErr) {
            durations.push_back(displayDuration);
        }
    }
}

bool CMovieInstance::isMPEGStream() {
    const Track track = firstVisualOrAudibleTrack(m_movie);
    return track != nullptr && reportsCharacteristic(mediaHandlerOf(track), MPEGMediaCharacteristic);
}

double CMovieInstance::getMPEGFrameRate() {
    const Track track = firstVisualOrAudibleTrack(m_movie);
    if (track == nullptr) {
        return kUnknownMPEGRate;
    }
    showOneFrame(m_movie);
    const MediaHandler handler = mediaHandlerOf(track);
    if (!reportsCharacteristic(handler, MPEGMediaCharacteristic)) {
        return kUnknownMPEGRate;
    }
    SInt32 rate = 0;
    Size size = sizeof rate;
    if (MediaGetPublicInfo(handler, kMPEGFrameRateInfo, &rate, &size) != noErr || rate == 0) {
        return kUnknownMPEGRate;
    }
    return rate * (1.0 / 65536.0);
}

} // namespace tessik
