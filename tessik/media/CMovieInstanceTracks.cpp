// CMovieInstance: questions about its tracks and frames.

#include "tessik/media/CMovieInstance.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/SoundDescription.h"
#include "platform/movies/TimeCodeMedia.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/Guards.h"
#include "tessik/media/internal/FrameAspect.h"
#include "tessik/media/internal/MovieTracks.h"

#include <cstring>

namespace tessik {

using internal::firstEnabledVideoTrack;
using internal::hasCompositeVideo;
using internal::mediaHandlerOf;
using internal::reportsCharacteristic;

namespace {

using HandleRef = CSharedObjectRef<CHandle>;

// The sound descriptions read here are at least this long.
constexpr Size kSoundDescriptionRoom = 36;

// The index starts at 1 and counts just the enabled audible tracks, so it is not the track's
// position in the movie. Past the last such track the result is null, which getNumberOfAudioTracks
// uses to end its loop.
Track enabledAudibleTrack(Movie movie, long index) {
    return GetMovieIndTrackType(movie, index, AudioMediaCharacteristic,
                                movieTrackCharacteristic | movieTrackEnabledOnly);
}

// Sample description 1 of the media in a fresh handle; null when the read
// fails.
HandleRef firstDescription(Media media, Size room) {
    // The room is just a starting size: some callers pass 0 and rely on the toolkit to size the
    // handle to the description it writes.
    HandleRef description = new CHandle(room);
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description->getHandle()));
    // GetMediaSampleDescription returns no status of its own, so the error is read straight after
    // it; another toolkit call in between could replace it.
    return GetMoviesError() == noErr ? description : HandleRef();
}

// Views the handle's block as the given description type without checking it, so the caller must
// know the media's kind. Keep the HandleRef alive while the result is in use.
template <class Description> Description **described(const HandleRef &handle) {
    return reinterpret_cast<Description **>(handle->getHandle());
}

// The decompressor of the description's codec and vendor, and whether it
// decodes to the format. The toolkit stand-in registers no image
// decompressors, so none is found.
Component decompressorFor(const ImageDescription &) { return nullptr; }

bool decodesTo(Component, int) { return false; }

} // namespace

// A negative rate, as in backward play, also counts as playing. The null test comes first so that
// the toolkit is not asked about a missing movie.
bool CMovieInstance::isPlaying() const { return m_movie != nullptr && GetMovieRate(m_movie) != 0; }

bool CMovieInstance::hasVideo() const {
    return GetMovieIndTrackType(m_movie, 1, VisualMediaCharacteristic,
                                movieTrackCharacteristic | movieTrackEnabledOnly) != nullptr;
}

bool CMovieInstance::hasAudio() const { return enabledAudibleTrack(m_movie, 1) != nullptr; }

// Unlike hasAudio, this accepts a disabled track. It looks at the first audible track alone and
// turns it down when its handler reports the MPEG characteristic.
bool CMovieInstance::hasSoundTrack() const {
    const Track track = GetMovieIndTrackType(m_movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
    return track != nullptr && !reportsCharacteristic(mediaHandlerOf(track), MPEGMediaCharacteristic);
}

// Probes indexes 1, 2, 3 and so on until no enabled track answers: with two enabled tracks, index
// 3 gives null and the count is 2. A movie whose first audible track is MPEG gives 0 without
// counting, and one whose audible tracks are all disabled passes the first test but still counts
// 0.
long CMovieInstance::getNumberOfAudioTracks() const {
    if (!hasSoundTrack()) {
        return 0;
    }
    long count = 0;
    while (enabledAudibleTrack(m_movie, count + 1) != nullptr) {
        ++count;
    }
    return count;
}

// The index is that of enabledAudibleTrack, starting at 1. When the track or its description is
// missing, asbd is left as the caller passed it.
bool CMovieInstance::getASBDForAudioTrack(long index, AudioStreamBasicDescription &asbd) const {
    const Track track = enabledAudibleTrack(m_movie, index);
    if (track == nullptr) {
        return false;
    }
    const HandleRef description = firstDescription(GetTrackMedia(track), kSoundDescriptionRoom);
    return !description.isNull() &&
           KestoSoundDescriptionGetProperty(
               described<SoundDescription>(description), kKestoPropertyClass_SoundDescription,
               kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof asbd, &asbd, nullptr) == noErr;
}

// Gives the track's end, offset plus duration, in units of its media's time scale. That equals a
// sample count when the scale is the sample rate: at 48000, an offset of 24000 and a duration of
// 96000 give 120000, so the silence before the track is counted too.
bool CMovieInstance::getSampleCountForAudioTrack(long index, unsigned long long &count) const {
    const Track track = enabledAudibleTrack(m_movie, index);
    if (track == nullptr) {
        return false;
    }
    const TimeScale movieScale = GetMovieTimeScale(m_movie);
    // Track offset and duration come in movie time units, so the movie borrows the media's scale
    // while they are read. The old scale must go back before returning, or later times given to
    // this movie would be misread.
    SetMovieTimeScale(m_movie, GetMediaTimeScale(GetTrackMedia(track)));
    // The toolkit's 32-bit sum, sign-extended.
    const uint32_t end = uint32_t(GetTrackOffset(track)) + uint32_t(GetTrackDuration(track));
    count = static_cast<unsigned long long>(int64_t(int32_t(end)));
    SetMovieTimeScale(m_movie, movieScale);
    return true;
}

// Describes the first enabled audible track. The data is cleared before anything can fail, so a
// false result leaves it all zero, while count is then not written.
bool CMovieInstance::getSoundData(SoundComponentData &data, unsigned long long &count) const {
    std::memset(&data, 0, sizeof data);
    const Track track = enabledAudibleTrack(m_movie, 1);
    if (track == nullptr) {
        return false;
    }
    const Media media = GetTrackMedia(track);
    const HandleRef description = firstDescription(media, kSoundDescriptionRoom);
    if (description.isNull()) {
        return false;
    }
    TimeValue sampleDuration = 0;
    SampleNumToMediaTime(media, 1, nullptr, &sampleDuration);
    // Takes the first sample's duration as that of every sample: 1000 samples of 1024 units give
    // 1024000. The count is widened to 64 bits before multiplying so that a long track does not
    // overflow.
    count = static_cast<unsigned long long>(int64_t(GetMediaSampleCount(media)) * sampleDuration);
    const SoundDescription &sound = **described<SoundDescription>(description);
    data.format = sound.dataFormat;
    data.numChannels = sound.numChannels;
    data.sampleSize = sound.sampleSize;
    data.sampleRate = sound.sampleRate;
    return true;
}

// Without an enabled video track the answer is a default frame, 240 high and 320 wide, since the
// fields run top, left, bottom, right.
CTolmRect CMovieInstance::naturalBounds() {
    if (!hasVideo()) {
        return {0, 0, 240, 320};
    }
    Rect bounds{};
    GetMovieNaturalBoundsRect(m_movie, &bounds);
    return {bounds.top, bounds.left, bounds.bottom, bounds.right};
}

// Prefers the size stored in the image description over the displayed one. Composite video,
// several descriptions or an unreadable property fall back to naturalBounds; a movie with no
// enabled video track gives an empty rectangle, not the 320 x 240 default.
CTolmRect CMovieInstance::encodedBounds() {
    if (hasCompositeVideo(m_movie)) {
        return naturalBounds();
    }
    const Track track = firstEnabledVideoTrack(m_movie);
    if (track == nullptr) {
        return {0, 0, 0, 0};
    }
    const Media media = GetTrackMedia(track);
    throwIfNull(media, "videoMedia");
    // Several descriptions may differ in encoded size, so no single one can speak for the whole
    // track.
    if (GetMediaSampleDescriptionCount(media) != 1) {
        return naturalBounds();
    }
    const HandleRef description = firstDescription(media, 0);
    SInt32 width = 0;
    SInt32 height = 0;
    if (!description.isNull() &&
        ICMImageDescriptionGetProperty(described<ImageDescription>(description), kICMImageDescriptionPropertyClass,
                                       kICMImageDescriptionPropertyID_EncodedWidth, sizeof width, &width,
                                       nullptr) == noErr &&
        ICMImageDescriptionGetProperty(described<ImageDescription>(description), kICMImageDescriptionPropertyClass,
                                       kICMImageDescriptionPropertyID_EncodedHeight, sizeof height, &height,
                                       nullptr) == noErr) {
        return {0, 0, int16_t(height), int16_t(width)};
    }
    return naturalBounds();
}

// Works from the frame's bounds alone, so a movie without enabled video is judged by the default
// 320 x 240 frame.
float CMovieInstance::pixelAspectRatio() { return internal::pixelAspectOfFrame(naturalBounds()); }

// Goes from the first timecode track, enabled or not, through its description to the source's user
// data, and reads the name there. A gap anywhere on that path gives null instead of an exception.
CStringRef CMovieInstance::reelName() {
    const Track track = GetMovieIndTrackType(m_movie, 1, TimeCodeMediaType, movieTrackMediaType);
    if (track == nullptr) {
        return nullptr;
    }
    const Media media = GetTrackMedia(track);
    const HandleRef description = firstDescription(media, 0);
    UserData source = nullptr;
    // The order matters: the description is used only once it is known to exist. A successful call
    // may still yield no source, hence the last test.
    if (description.isNull() ||
        TCGetSourceRef(GetMediaHandler(media), described<TimeCodeDescription>(description), &source) != noErr ||
        source == nullptr) {
        return nullptr;
    }
    const HandleRef text = new CHandle(0);
    const OSErr status = GetUserDataText(source, text->getHandle(), kUserDataTextName, 1, 0);
    // The source is disposed of before the status is looked at, so the failing path does not leak
    // it.
    DisposeUserData(source);
    if (status != noErr) {
        return nullptr;
    }
    // The toolkit's text carries no terminator, so the handle's size is the only record of its
    // length.
    const Size size = GetHandleSize(text->getHandle());
    const CBufferRef bytes = new CBuffer(*text->getHandle(), int(size), true);
    return new CString(bytes, int(size), kCFStringEncodingMacRoman);
}

// Composite video is native in 32 alone. Otherwise the format is held against each sample
// description of the first enabled video track: a track with one 'jpeg' description answers true
// for 'jpeg', 32 and 'raw ', but false for '2vuy'. No track, or no descriptions, gives false.
bool CMovieInstance::isNativepixelFormat(int pixelFormat) {
    if (hasCompositeVideo(m_movie)) {
        return pixelFormat == 32;
    }
    const Track track = firstEnabledVideoTrack(m_movie);
    if (track == nullptr) {
        return false;
    }
    const Media media = GetTrackMedia(track);
    throwIfNull(media, "videoMedia");
    bool native = false;
    const long count = GetMediaSampleDescriptionCount(media);
    for (long index = 1; index <= count; ++index) {
        const HandleRef description = new CHandle(0);
        GetMediaSampleDescription(media, index, reinterpret_cast<SampleDescriptionHandle>(description->getHandle()));
        const ImageDescription &image = **described<ImageDescription>(description);
        const Component codec = decompressorFor(image);
        if (image.cType == OSType(pixelFormat)) {
            native = true;
        } else if (codec == nullptr) {
            native = pixelFormat == 32 || OSType(pixelFormat) == FourCC("raw ");
        } else if (decodesTo(codec, pixelFormat)) {
            native = true;
        } else if (native) {
            return false;
        }
    }
    return native;
}

// One data reference without the self-reference flag is enough, as it means that media lies
// outside the movie's own file. References whose attributes cannot be read are passed over.
bool CMovieInstance::isReferential(Track track) const {
    const Media media = GetTrackMedia(track);
    short count = 0;
    if (media == nullptr || GetMediaDataRefCount(media, &count) != noErr) {
        return false;
    }
    for (short index = 1; index <= count; ++index) {
        long attributes = 0;
        if (GetMediaDataRef(media, index, nullptr, nullptr, &attributes) == noErr &&
            (attributes & dataRefSelfReference) == 0) {
            return true;
        }
    }
    return false;
}

// Checks enabled and disabled tracks alike, by indexes from 1, and stops at the first that refers
// elsewhere.
bool CMovieInstance::isReferential() const {
    const long count = GetMovieTrackCount(m_movie);
    for (long index = 1; index <= count; ++index) {
        if (isReferential(GetMovieIndTrack(m_movie, index))) {
            return true;
        }
    }
    return false;
}

} // namespace tessik
