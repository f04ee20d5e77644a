/*
 * Asks real movie files for their properties through the per-URL queries of CVideoUtilities and
 * through a CMedia object that is kept for several questions. The expected values belong to the
 * fixtures: a DV reel, a text movie, and movies with two sound or two video tracks. Sound data
 * gets a test of its own, because it is combined from several tracks and has a defined result when
 * there are none.
 */
#include "tessik/media/CKestoMedia.h"

#include "platform/movies/FourCharCode.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <string>

using tessik::CStringRef;
using tessik::CTimeCode;
using tessik::CVideoUtilities;

namespace {

CURLRef fileURL(const std::string &path) {
    return CURLRef(new CURL(CStringRef(new tessik::CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

using MediaRef = tessik::CSharedObjectRef<CVideoUtilities::CMedia>;

} // namespace

TEST(CKestoMedia, TheMovieAnswersThroughThePerURLQueries) {
    const CURLRef url = fileURL(tessik::testing::movieFixture("dv-reel.mov"));
    CTimeCode start;
    const CTimeCode length = CVideoUtilities::getMediaDuration(url, &start);
    EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, 29.97));
    // The semicolon before the frames marks a drop-frame label.
    EXPECT_STREQ(start.toString()->getUTF8Ptr(), "01:00:00;00");
    const tessik::CTolmRect bounds = CVideoUtilities::getMediaNaturalBounds(url);
    EXPECT_EQ(bounds.bottom, 480);
    EXPECT_EQ(bounds.right, 720);
    EXPECT_TRUE(CVideoUtilities::isMediaNativePixelFormat(url, int(FourCC("dvc "))));
    EXPECT_EQ(CVideoUtilities::getMediaNaturalFieldDominance(url), 3);
    EXPECT_FALSE(CVideoUtilities::mediaHasAudio(url));
    EXPECT_STREQ(CVideoUtilities::getMediaReelName(url)->getUTF8Ptr(), "REEL01");
    // A 720 by 480 DV picture does not have square pixels.
    EXPECT_NE(CVideoUtilities::getMediaPixelAspect(url), 1.0f);

    const std::string text = tessik::testing::movieFixture("text.mov");
    const MediaRef media(CVideoUtilities::CMedia::New(fileURL(text)));
    EXPECT_TRUE(media->hasVideo());
    const tessik::CMovieInstanceRef movie = new tessik::CMovieInstance(fileURL(text), true, 5);
    EXPECT_GT(media->countMarkers(1), 0);
    // The count is checked against a movie instance opened on the same file, so it does not depend
    // on the fixture's exact number of markers.
    EXPECT_EQ(media->countMarkers(1), movie->countMarkers(1));

    EXPECT_NE(tessik::testing::thrown([] { CVideoUtilities::mediaHasAudio(fileURL("/nonexistent/clip.mov")); }),
              "no exception");
}

TEST(CKestoMedia, SoundOfAllAudioTracks) {
    // Two mono tracks of 4000 and 8000 frames: the first one's format with
    // both channels, and the longer length.
    MediaRef media(CVideoUtilities::CMedia::New(fileURL(tessik::testing::movieFixture("two-mono.mov"))));
    AudioStreamBasicDescription description{};
    unsigned long long frames = 0;
    ASSERT_TRUE(media->getSoundData(description, frames));
    EXPECT_EQ(description.mChannelsPerFrame, 2u);
    EXPECT_EQ(description.mSampleRate, 8000.0);
    EXPECT_EQ(description.mBitsPerChannel, 16u);
    // The longer of 4000 and 8000, not their sum of 12000.
    EXPECT_EQ(frames, 8000u);

    media = CVideoUtilities::CMedia::New(fileURL(tessik::testing::movieFixture("two-video.mov")));
    // Values no query would give, so that the cleared channel count and the untouched sample rate
    // can both be recognised.
    description.mSampleRate = 1;
    description.mChannelsPerFrame = 9;
    EXPECT_FALSE(media->getSoundData(description, frames));
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(description.mChannelsPerFrame, 0u);
    EXPECT_EQ(description.mSampleRate, 1.0); // left as the caller passed it
}
