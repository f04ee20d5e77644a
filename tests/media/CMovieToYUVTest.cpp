// Movie frames rendered as '2vuy' and the field-order analysis over them, on
// interlaced clips of known field order made by the ffmpeg CLI (fields
// taken from 59.94 frames one after the other), copies without their field
// information, and patched clips that cannot be drawn.
#include "tessik/media/CMovieToYUV.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MovieRendering.h"
#include "platform/movies/MoviesTesting.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/media/CMovieInstance.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tessik;
using namespace tessik::testing;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
// 122880 bytes: 192 rows of 2 x 256 bytes plus 128 bytes more for each row. The renderer asks for
// this much room, although the picture it delivers takes 98304 bytes of it.
constexpr int kFrameRoom = (2 * kWidth + 128) * kHeight;

CMovieInstanceRef openMovie(const std::string &path) {
    return new CMovieInstance(CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false)),
                              true, 5);
}

CGrafPtr worldOf(const CMovieInstanceRef &movie) {
    CGrafPtr port = nullptr;
    GetMovieGWorld(movie->getMovie(), &port, nullptr);
    return port;
}

// The movie time at which the index-th (from 0) frame is shown.
TimeValue frameTime(const CMovieInstanceRef &movie, int index) {
    const OSType visual = VisualMediaCharacteristic;
    // The search looks for a sample after the given time, so it starts at -1 to find one that
    // begins at 0. Each answer feeds the next search: index 5 takes six steps.
    TimeValue at = -1;
    for (int i = 0; i <= index; ++i) {
        GetMovieNextInterestingTime(movie->getMovie(), nextTimeMediaSample, 1, &visual, at, 0x10000, &at, nullptr);
    }
    return at;
}

std::string storedFrame(const CMovieInstanceRef &movie, int index) {
    // Frames count from 0 here, while stored samples count from 1. The first track of the movie is
    // taken to be its video.
    return storedSample(GetTrackMedia(GetMovieIndTrack(movie->getMovie(), 1)), index + 1);
}

std::string rendered(CMovieToYUV &renderer, TimeValue time, size_t frameBytes) {
    // The buffer has the full room the renderer demands. The cut to frameBytes afterwards drops
    // what follows the picture, so results can be compared with a stored frame.
    const CBufferRef buffer = new CBuffer(kFrameRoom, true);
    renderer.movieToYUV(time, buffer);
    return std::string(buffer->getModifiablePtr(), frameBytes);
}

double meanLumaDifference(const std::string &a, const std::string &b) {
    double total = 0;
    // In '2vuy' the bytes run Cb, Y, Cr, Y, so the odd ones are luma. The casts to uint8_t keep
    // bright values from turning negative where char is signed. For luma 16, 20 against 18, 20 the
    // total is 2 over two samples, a mean of 1.0. The second string must be at least as long as
    // the first, and an empty first one would divide zero by zero.
    for (size_t i = 1; i < a.size(); i += 2) {
        total += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    }
    return total / double(a.size() / 2);
}

class MovieToYUVTest : public TemporaryFolderTest {
  protected:
    // A copy of the clip whose video nothing decodes.
    std::string undecodable(const std::string &clip) const {
        PatchableMovie movie(readAll(clip));
        // The payload holds version and flags, the entry count and the entry size, 4 bytes each,
        // so the codec type of the first entry starts at byte 12. Four bytes replace four, which
        // leaves the sizes and offsets in the file valid.
        movie.track(0).at("mdia/minf/stbl/stsd")->payload.replace(12, 4, "zzzz");
        return file("zzzz.mov", movie.bytes());
    }
};

} // namespace

TEST(MovieToYUV, BothPathsDeliverFramesWithRowsTwiceTheWidthApart) {
    const size_t frameBytes = 2 * kWidth * kHeight;
    // Video that decodes to '2vuy' is drawn straight into the caller's
    // storage: the stored frame, byte for byte.
    const CMovieInstanceRef direct = openMovie(movieFixture("interlaced-tt-2vuy.mov"));
    // Read before the renderer exists, since constructing one may change the movie's world. On
    // this path it must not.
    const CGrafPtr ownWorld = worldOf(direct);
    CMovieToYUV straight(direct.get(), kWidth, kHeight);
    EXPECT_EQ(worldOf(direct), ownWorld);
    EXPECT_EQ(platform::movies::testing::playHints(direct->getMovie()), hintsHighQuality);
    const std::string drawn = rendered(straight, frameTime(direct, 5), frameBytes);
    EXPECT_EQ(drawn, storedFrame(direct, 5));
    EXPECT_EQ(worldOf(direct), ownWorld);

    // 32-bit video goes through the renderer's own buffer, which becomes
    // the movie's world, and the '2vuy' compressor: the same picture.
    const CMovieInstanceRef compressed = openMovie(movieFixture("interlaced-tt-raw.mov"));
    const CGrafPtr rawWorld = worldOf(compressed);
    {
        CMovieToYUV converted(compressed.get(), kWidth, kHeight);
        EXPECT_NE(worldOf(compressed), rawWorld);
        // Conversion from RGB rounds, so the picture is held to a mean of under 3 luma levels
        // instead of to equal bytes.
        EXPECT_LT(meanLumaDifference(rendered(converted, frameTime(compressed, 5), frameBytes), drawn), 3.0);
        // The movie outlives the renderer, so its first world is set again while the renderer and
        // its buffer still exist.
        SetMovieGWorld(compressed->getMovie(), rawWorld, nullptr);
    }
}

TEST(MovieToYUV, RefusesEmptyFramesAndSmallOrMissingBuffers) {
    const CMovieInstanceRef movie = openMovie(movieFixture("interlaced-tt-2vuy.mov"));
    // The size is checked in the constructor, for zero and for negative values, before a buffer is
    // involved.
    expectException([&] { CMovieToYUV(movie.get(), 0, kHeight); }, kinds::kParam, "frame of 0 x 192 pixels is empty");
    expectException([&] { CMovieToYUV(movie.get(), kWidth, -1); }, kinds::kParam, "frame of 256 x -1 pixels is empty");
    CMovieToYUV renderer(movie.get(), kWidth, kHeight);
    // One byte less than the room needed is refused, even though the 98304 bytes of the picture
    // would fit.
    expectException([&] { renderer.movieToYUV(0, new CBuffer(kFrameRoom - 1, false)); }, kinds::kParam,
                    "frame buffer of 122879 bytes is below 122880");
    expectException([&] { renderer.movieToYUV(0, CBufferRef()); }, kinds::kNullPointer, "Error: buffer is null!");
}

TEST_F(MovieToYUVTest, AMovieStatusFailureThrowsWithTheWorldPutBack) {
    // The field information goes first, so that naturalFieldDominance below has to turn to the
    // pixels, and the codec type second, so that drawing them fails.
    const CMovieInstanceRef movie = openMovie(undecodable(withoutFieldInfo("interlaced-tt-2vuy.mov")));
    const CGrafPtr ownWorld = worldOf(movie);
    expectException([&] { movie->analyzeStreamForFieldOrder(10, 50, 5, 20); }, kinds::kMovie, -8961,
                    "error from GetMovieStatus: Error from GetMovieStatus: -8961");
    EXPECT_EQ(worldOf(movie), ownWorld);
    // The cascade swallows it: undecided is progressive.
    EXPECT_EQ(movie->naturalFieldDominance(), 1);
    EXPECT_EQ(worldOf(movie), ownWorld);
}

TEST(FieldOrderOfClips, InterlacedClipsVoteTheirFieldOrder) {
    struct Case {
        const char *clip;
        int order;
    };
    for (const Case &c :
         {Case{"interlaced-tt-2vuy.mov", 2}, Case{"interlaced-bb-2vuy.mov", 3}, Case{"interlaced-tt-raw.mov", 2},
          Case{"interlaced-bb-raw.mov", 3}, Case{"interlaced-bb-dv.mov", 3}, Case{"interlaced-tt-mpeg2.mpg", 2}}) {
        const CMovieInstanceRef movie = openMovie(movieFixture(c.clip));
        const CGrafPtr ownWorld = worldOf(movie);
        // The answer is 2 for the clips named tt and 3 for those named bb, whichever codec holds
        // them. Analysis draws frames through the movie, hence the check of its world afterwards.
        EXPECT_EQ(movie->analyzeStreamForFieldOrder(10, 50, 5, 20), c.order) << c.clip;
        EXPECT_EQ(worldOf(movie), ownWorld) << c.clip;
    }
}

TEST(FieldOrderOfClips, TheCascadeReachesThePixelsWithoutFieldInformation) {
    struct Case {
        const char *clip;
        int dominance;
    };
    for (const Case &c :
         {Case{"interlaced-tt-2vuy.mov", 2}, Case{"interlaced-bb-2vuy.mov", 3}, Case{"interlaced-tt-raw.mov", 2},
          Case{"interlaced-bb-raw.mov", 3}, Case{"progressive-2vuy.mov", 1}}) {
        // The progressive clip comes out as 1 here, while the analysis alone answers 100 for the
        // clip of that name in the next test: the cascade turns undecided into progressive.
        EXPECT_EQ(openMovie(withoutFieldInfo(c.clip))->naturalFieldDominance(), c.dominance) << c.clip;
    }
}

TEST(FieldOrderOfClips, ClipsWithoutCombsOrPairsStayUndecided) {
    for (const char *clip : {"progressive-2vuy.mov", "still-2vuy.mov", "one-frame-2vuy.mov", "program.mpg"}) {
        // 100 is the answer for undecided, distinct from the orders 2 and 3.
        EXPECT_EQ(openMovie(movieFixture(clip))->analyzeStreamForFieldOrder(10, 50, 5, 20), 100) << clip;
    }
    // Frames of under five rows are not rendered at all.
    for (const char *clip : {"rows-1.mov", "rows-4.mov"}) {
        const CMovieInstanceRef movie = openMovie(movieFixture(clip));
        EXPECT_EQ(movie->analyzeStreamForFieldOrder(10, 50, 5, 20), 100) << clip;
        // Constructing a renderer sets the high quality hint on the movie, so hints still at 0
        // show that none was built.
        EXPECT_EQ(platform::movies::testing::playHints(movie->getMovie()), 0) << clip;
    }
}
