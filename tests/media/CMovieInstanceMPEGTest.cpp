// Movies whose first visual or audible track is a muxed MPEG stream, and
// movies of other containers, as the movie instance and the media classes
// see them; the clips are made by the ffmpeg CLI.
#include "tessik/media/CMovieInstance.h"

#include "platform/movies/MediaHandlers.h"
#include "tessik/media/CMedia.h"
#include "tessik/media/CVideoUtilities.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tessik;
using namespace tessik::testing;

namespace {

CURLRef fileURL(const std::string &path) {
    return CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

// The true disables marker tracks; with flags 5 an unresolved data reference makes the opening
// fail instead of being tolerated.
CMovieInstanceRef openFixture(const char *name) { return new CMovieInstance(fileURL(movieFixture(name)), true, 5); }

// The cast comes before the division, because both toolkit values are integers: 1000 units at a
// scale of 600 would give 1 second instead of 1.67.
double seconds(Movie movie) { return double(GetMovieDuration(movie)) / GetMovieTimeScale(movie); }

} // namespace

TEST(MovieInstanceMPEG, StreamQueriesOfEachClip) {
    const struct {
        const char *clip;
        bool mpeg;
        // 15 is the answer wherever no MPEG video rate can be had: for sound.mpg and for both
        // clips that are no stream. The AVI and MOV rows expect 25 from duration all the same, so
        // the two columns must stay separate.
        double mpegRate; // getMPEGFrameRate
        double rate;     // of duration
        bool video;
        bool audio;
        long audioTracks;
    } cases[] = {
        {"program.mpg", true, 25, 25, true, true, 0},
        {"transport.ts", true, 25, 25, true, true, 0},
        {"video.m2v", true, 25, 25, true, false, 0},
        // No video: the first audible track is the stream, which has no rate.
        {"sound.mpg", true, 15, 15, false, true, 0},
        {"mjpeg.avi", false, 15, 25, true, true, 1},
        {"2vuy.mov", false, 15, 25, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clip);
        const CMovieInstanceRef movie = openFixture(c.clip);
        EXPECT_EQ(movie->isMPEGStream(), c.mpeg);
        EXPECT_DOUBLE_EQ(movie->getMPEGFrameRate(), c.mpegRate);
        CTimeCode start;
        const CTimeCode length = movie->duration(&start);
        EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, c.rate)) << length.m_rate;
        // The length has to agree with the toolkit's own duration, rounded to the nearest frame:
        // 0.4 s at 25 is 10 frames.
        EXPECT_EQ(length.frameNumber(), std::lround(seconds(movie->getMovie()) * c.rate));
        EXPECT_EQ(start.frameNumber(), 0);
        EXPECT_EQ(movie->hasVideo(), c.video);
        EXPECT_EQ(movie->hasAudio(), c.audio);
        // A muxed stream can be audible without having a sound track: program.mpg expects hasAudio
        // true, but hasSoundTrack false and 0 tracks.
        EXPECT_EQ(movie->hasSoundTrack(), c.audio && !c.mpeg);
        EXPECT_EQ(movie->getNumberOfAudioTracks(), c.audioTracks);
    }
}

TEST(MovieInstanceMPEG, AFirstAudibleMPEGStreamHidesLaterSoundTracks) {
    const CMovieInstanceRef movie = openFixture("program.mpg");
    const Movie toolkitMovie = movie->getMovie();
    // The track has no size, being sound, and 0x100 is full volume in 8.8 fixed point.
    const Track sound = NewMovieTrack(toolkitMovie, 0, 0, 0x100);
    ASSERT_NE(NewTrackMedia(sound, SoundMediaType, 8000, nullptr, 0), nullptr);
    // Proves the setup first: the toolkit itself lists the new track as the second audible one,
    // after the stream. The refusals below therefore come from the instance and not from a track
    // that was never added.
    EXPECT_EQ(GetMovieIndTrackType(toolkitMovie, 2, AudioMediaCharacteristic,
                                   movieTrackCharacteristic | movieTrackEnabledOnly),
              sound);
    EXPECT_FALSE(movie->hasSoundTrack());
    EXPECT_EQ(movie->getNumberOfAudioTracks(), 0);
    AudioStreamBasicDescription asbd{};
    EXPECT_FALSE(movie->getASBDForAudioTrack(1, asbd));
}

TEST(MovieInstanceMPEG, MediaClassesOfStreamsAndOtherContainers) {
    const CURLRef program = fileURL(movieFixture("program.mpg"));
    const CTimeCode length = CVideoUtilities::getMediaDuration(program, nullptr);
    EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, 25));
    const CTolmRect bounds = CVideoUtilities::getMediaNaturalBounds(program);
    EXPECT_EQ(bounds.bottom, 32);
    EXPECT_EQ(bounds.right, 32);
    EXPECT_TRUE(CVideoUtilities::mediaHasAudio(program));
    EXPECT_FALSE(CVideoUtilities::mediaHasAudio(fileURL(movieFixture("video.m2v"))));
    // The stream's sound is no sound track of its own.
    CSharedObjectRef<CVideoUtilities::CMedia> media(CVideoUtilities::CMedia::New(program));
    AudioStreamBasicDescription asbd{};
    // Starts at 1 so that the 0 expected below shows that getSoundData writes the count even when
    // it returns false.
    unsigned long long frames = 1;
    EXPECT_FALSE(media->getSoundData(asbd, frames));
    EXPECT_EQ(frames, 0u);
    EXPECT_TRUE(media->hasVideo());

    media = CVideoUtilities::CMedia::New(fileURL(movieFixture("mjpeg.avi")));
    ASSERT_TRUE(media->getSoundData(asbd, frames));
    EXPECT_EQ(asbd.mSampleRate, 8000.0);
    EXPECT_EQ(asbd.mChannelsPerFrame, 1u);
    EXPECT_EQ(asbd.mBitsPerChannel, 16u);
    // 3200 sample frames at 8000 Hz are 0.4 s of sound, or 10 pictures at 25.
    EXPECT_EQ(frames, 3200u);
    EXPECT_TRUE(
        CTimeCode::sameRate(CVideoUtilities::getMediaDuration(fileURL(movieFixture("mjpeg.avi")), nullptr).m_rate, 25));
}
