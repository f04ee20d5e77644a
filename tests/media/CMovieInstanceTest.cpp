/*
 * Tests how a movie instance opens from a file specification, a URL, an existing toolkit movie or
 * nothing, and how it then treats markers, unresolvable tracks, cropping and copied tracks.
 * Helpers patch the atoms of a clip in memory, and the fixture class writes the bytes to a
 * temporary folder and opens them. Results are checked through the instance and, by way of
 * getMovie, through the toolkit's own calls. Several failures are compared by exact error code and
 * message, so rewording a message breaks these tests.
 */
#include "tessik/media/CMovieInstance.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/MoviesTesting.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/utilities/FileUtilities.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using tessik::testing::thrown;

using namespace tessik;
using namespace tessik::testing;

namespace {

CStringRef utf8(const std::string &text) { return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8)); }

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value; a
// failed lookup is recorded and the test goes on with whatever spec holds.
FSSpec specOf(const std::string &path) {
    FSSpec spec{};
    EXPECT_TRUE(FileUtilities::getFSSpecFromPath(utf8(path), &spec));
    return spec;
}

CURLRef fileURL(const std::string &path) { return CURLRef(new CURL(utf8(path), false)); }

// A text track's samples replaced by the given ones, kept after the movie
// atom; each lasts duration units of a media time scale equal to the
// movie's, after an empty edit of lead units when lead is not 0.
std::string withTextSamples(int textTrack, const std::vector<std::string> &samples, uint32_t duration,
                            uint32_t lead = 0) {
    PatchableMovie movie(readAll(movieFixture("text.mov")));
    AtomNode &track = movie.track(textTrack);
    const uint32_t movieScale = readBig32(movie.moov.child("mvhd")->payload, 12);
    // In version 0 of both mvhd and mdhd the time scale sits at byte 12 of the payload. Sharing
    // one scale lets the same numbers serve as sample durations and as edit durations.
    track.at("mdia/mdhd")->payload.replace(12, 4, big32(movieScale));
    AtomNode &stbl = *track.at("mdia/minf/stbl");
    const uint32_t count = uint32_t(samples.size());
    // One run covers the whole track: count samples of the same duration.
    stbl.child("stts")->payload = big32(0) + big32(1) + big32(count) + big32(duration);
    // One sample per chunk from chunk 1 on, so the chunk offset table needs exactly one entry for
    // each sample.
    stbl.child("stsc")->payload = big32(0) + big32(1) + big32(1) + big32(1) + big32(1);
    // A common size of 0 says that a table of individual sizes follows.
    std::string sizes = big32(0) + big32(0) + big32(count);
    for (const std::string &sample : samples) {
        sizes += big32(uint32_t(sample.size()));
    }
    stbl.child("stsz")->payload = sizes;
    std::string edits = big32(0) + big32(lead == 0 ? 1 : 2);
    if (lead != 0) {
        // A media time of -1 marks an empty edit, which delays the first sample by lead units;
        // 0x10000 is a rate of 1.0 in 16.16 fixed point.
        edits += big32(lead) + big32(0xFFFFFFFF) + big32(0x10000);
    }
    // This edit plays the media from its start for its full length: 6 samples of 100 units give
    // 600.
    edits += big32(count * duration) + big32(0) + big32(0x10000);
    track.at("edts/elst")->payload = edits;
    // Zeros hold the place of the real offsets, 4 bytes each, so that the movie atom already has
    // its final size when it is measured below. Without them, filling in the table would shift the
    // data away from the offsets.
    stbl.child("stco")->payload = big32(0) + big32(count) + std::string(4 * count, '\0');
    // The offsets point past the movie atom, whose size they do not change.
    uint32_t at = uint32_t(movie.bytes().size() + 8);
    std::string offsets = big32(0) + big32(count);
    std::string data;
    for (const std::string &sample : samples) {
        offsets += big32(at);
        at += uint32_t(sample.size());
        data += sample;
    }
    stbl.child("stco")->payload = offsets;
    // Readers skip a free atom, yet the chunk offsets can still point into it. They start 8 bytes
    // past the movie because of the atom's own size and type.
    return movie.bytes() + atom("free", data);
}

// A text sample starts with a 16-bit big-endian byte count. Passing count makes it disagree with
// the text: marker("short", 200) starts with 0x00 0xC8 but carries only 5 characters.
std::string marker(const std::string &text, int count = -1) {
    const int stated = count < 0 ? int(text.size()) : count;
    return std::string{char(stated >> 8), char(stated)} + text;
}

class CMovieInstanceTest : public TemporaryFolderTest {
  protected:
    CMovieInstanceRef open(const std::string &bytes, bool disableMarkers = false) {
        return CMovieInstanceRef(new CMovieInstance(specOf(file("movie.mov", bytes)), disableMarkers, newMovieActive));
    }
};

TEST_F(CMovieInstanceTest, MarkerTracksAreFoundByTheirTag) {
    const struct {
        const char *first;
        const char *second;
        int32_t index;
    } cases[] = {
        {"chap", "chap", 2}, {"chap", "comp", 1}, {"chap\x01", "scor", 1}, {"chapXX", "cha", 0}, {"comp", "scor", 0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(test.first) + "/" + test.second);
        CMovieInstanceRef movie = open(textMovieWithTags(test.first, test.second));
        // The last matching track wins, and 0 means none. A trailing control byte, as in
        // "chap\x01", still matches, while the longer "chapXX" and the shorter "cha" do not.
        EXPECT_EQ(movie->getMarkerTrackIndex(FourCC("qzdt"), FourCC("chap")), test.index);
        // The same tag sought under another first code finds nothing.
        EXPECT_EQ(movie->getMarkerTrackIndex(FourCC("udta"), FourCC("chap")), 0);
    }
}

TEST_F(CMovieInstanceTest, DisablingMarkersDisablesTheLastTrackOfEachKind) {
    CMovieInstanceRef movie = open(textMovieWithTags("chap", "chap"), true);
    Movie toolkit = movie->getMovie();
    // The first text track has the same tag and yet stays enabled; only the last one of the kind
    // is switched off.
    EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrackType(toolkit, 1, TextMediaType, movieTrackMediaType)));
    EXPECT_FALSE(GetTrackEnabled(GetMovieIndTrackType(toolkit, 2, TextMediaType, movieTrackMediaType)));
    EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrack(toolkit, 1)));
}

TEST_F(CMovieInstanceTest, MarkersOfAMovieFile) {
    CMovieInstanceRef movie = open(readAll(movieFixture("text.mov")));
    // ffmpeg ends the text with an empty sample.
    ASSERT_EQ(movie->countMarkers(1), 4);
    EXPECT_EQ(movie->countMarkers(3), 0);
    // Markers count from 0, so with 4 of them both 4 and -1 are out of range and give frame 0 with
    // an empty text. A null text means something else: the marker exists, but its sample is empty.
    // Frame 8 at 25 per second is 0.32 s.
    const struct {
        int n;
        int frame;
        const char *text; // null: a null text
    } cases[] = {{0, 0, "first"}, {1, 8, nullptr}, {2, 10, "second"}, {4, 0, ""}, {-1, 0, ""}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.n);
        CTimeCode time(CTimeCode::k_rate_PAL);
        // A preset of 99 shows that the time is overwritten even for an index out of range.
        time.setFromFrameNum(99);
        CStringRef text;
        movie->getNthMarker(1, test.n, time, text);
        EXPECT_EQ(time.frameNumber(), test.frame);
        if (test.text == nullptr) {
            EXPECT_TRUE(text.isNull());
        } else {
            ASSERT_FALSE(text.isNull());
            EXPECT_STREQ(text->getUTF8Ptr(), test.text);
        }
    }
}

TEST_F(CMovieInstanceTest, CraftedMarkerSamples) {
    // The explicit length of 6 keeps the zero bytes, at which a plain C string would end. The
    // bytes are a big-endian byte order mark and two UTF-16 characters.
    const std::string utf16 = std::string("\xFE\xFF\0h\0i", 6);
    // In order: a trailing zero byte to be dropped, UTF-16, a count larger than the sample, a
    // sample too short for a count, a count of 0, and a text of one zero byte. The last two must
    // give a null text, the too short one an empty text.
    const std::vector<std::string> samples = {
        marker(std::string("nul\0", 4)), marker(utf16), marker("short", 200),
        std::string("\x00", 1),          marker(""),    marker(std::string("\0", 1)),
    };
    const struct {
        const char *text;
        bool null;
    } expected[] = {{"nul", false}, {"hi", false}, {"short", false}, {"", false}, {nullptr, true}, {nullptr, true}};
    // withTextSamples counts tracks from 0, so its 1 is the second track. The expected times take
    // 1000 units as a second: a lead of 10 s, then 0.1 s for each sample.
    CMovieInstanceRef movie = open(withTextSamples(1, samples, 100, 10000));
    for (int n = 0; n < int(samples.size()); ++n) {
        SCOPED_TRACE(n);
        CTimeCode time(CTimeCode::k_rate_PAL);
        CStringRef text;
        movie->getNthMarker(1, n, time, text);
        if (expected[n].null) {
            EXPECT_TRUE(text.isNull());
        } else {
            ASSERT_FALSE(text.isNull());
            EXPECT_STREQ(text->getUTF8Ptr(), expected[n].text);
        }
        // A 1-byte sample has no count: it reads as frame 0.
        const double seconds =
            std::string(expected[n].text == nullptr ? "x" : expected[n].text).empty() ? 0.0 : 10.0 + n * 0.1;
        // Sample 2 starts at 10.2 s, which is frame 255; sample 5 at 10.5 s gives 262.5 and rounds
        // up to 263.
        EXPECT_EQ(time.frameNumber(), int(std::lround(seconds * 25)));
    }
}

TEST_F(CMovieInstanceTest, UnresolvableTracks) {
    const std::string gone = file("gone.mov", "x");
    // The file is removed before the alias to it is built, so the video's data reference leads
    // nowhere.
    unlink(gone.c_str());
    const std::string path = file("movie.mov", withVideoDataReference("alis", foreignAliasRecord(gone)));
    // From a file specification an unresolved reference fails the opening.
    try {
        CMovieInstance opened(specOf(path), false, 7);
        FAIL() << "opened";
    } catch (const CException &failure) {
        EXPECT_EQ(failure.getError(), couldNotResolveDataRef);
        EXPECT_STREQ(failure.getMessage(), "error: NewMovieFromFile failed -2000");
    }
    // From a URL with flags 7 the tracks that cannot be found are disabled.
    CMovieInstanceRef movie(new CMovieInstance(fileURL(path), false, 7));
    EXPECT_FALSE(GetTrackEnabled(GetMovieIndTrack(movie->getMovie(), 1)));
    EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrack(movie->getMovie(), 2)));
    // The opening has already disabled the video track, so a second pass finds nothing to change
    // and returns false.
    EXPECT_FALSE(movie->disableUnresolvableTracks());
    // With fewer flags the failure reaches the caller.
    try {
        CMovieInstance opened(fileURL(path), false, 5);
        FAIL() << "opened";
    } catch (const CException &failure) {
        EXPECT_EQ(failure.getError(), couldNotResolveDataRef);
        // The message names the data reference call: an unresolved reference does not lead to a
        // second try through the file specification, as a damaged movie does in the next test.
        EXPECT_STREQ(failure.getMessage(), "error: NewMovieFromDataRef failed -2000");
    }
}

TEST_F(CMovieInstanceTest, URLOpeningFallsBackOnTheFileSpecification) {
    // A damaged movie fails both roads; the second one says so.
    const std::string damaged = file("damaged.mov", atom("moov", atom("mvhd", "")));
    try {
        CMovieInstance opened(fileURL(damaged), false, newMovieActive);
        FAIL() << "opened";
    } catch (const CException &failure) {
        EXPECT_EQ(failure.getError(), invalidMovie);
        EXPECT_STREQ(failure.getMessage(), "error: NewMovieFromFile failed -2010");
    }
    const std::string missing = m_folder + "/missing.mov";
    // A missing file is reported with its URL as the message, not with the name of a failed
    // toolkit call.
    EXPECT_EQ(thrown([&] { CMovieInstance opened(fileURL(missing), false, newMovieActive); }),
              "0x03020800 " + std::string(fileURL(missing)->getString(true)->getUTF8Ptr()));
    CMovieInstanceRef movie(new CMovieInstance(fileURL(movieFixture("2vuy.mov")), false, newMovieActive));
    EXPECT_EQ(GetMovieTrackCount(movie->getMovie()), 2);
}

TEST_F(CMovieInstanceTest, OpeningMakesTheDrawingBuffer) {
    CMovieInstanceRef movie(new CMovieInstance(specOf(movieFixture("2vuy.mov")), false, newMovieActive));
    CGrafPtr port = nullptr;
    GetMovieGWorld(movie->getMovie(), &port, nullptr);
    ASSERT_NE(port, nullptr);
    const PixMap &pixels = **GetGWorldPixMap(port);
    // Straight after opening the buffer is a single 32-bit pixel, whatever the size of the clip,
    // and no frame has been rendered yet.
    EXPECT_EQ(pixels.bounds.bottom, 1);
    EXPECT_EQ(pixels.bounds.right, 1);
    EXPECT_EQ(pixels.pixelFormat, 32u);
    EXPECT_TRUE(movie->getLastRenderedFrame(nullptr).isNull());
}

TEST_F(CMovieInstanceTest, CropAndScale) {
    CMovieInstanceRef movie(new CMovieInstance(specOf(movieFixture("dv.mov")), false, newMovieActive));
    // The crop gives margins in the order top, left, bottom, right. The 720 by 480 clip loses 40
    // columns and 20 rows, which leaves 680 by 460.
    movie->cropAndScale(CTolmRect{10, 20, 10, 20}, 340, 230);
    MatrixRecord matrix{};
    GetMovieMatrix(movie->getMovie(), &matrix);
    EXPECT_EQ(matrix.matrix[0][0], 0x8000); // 680 onto 340
    EXPECT_EQ(matrix.matrix[1][1], 0x8000); // 460 onto 230
    // Matrix entries are 16.16 fixed point, so 0x8000 is one half. The offset moves the cropped
    // corner to the origin after scaling: 20 columns become -10, and 10 rows become -5.
    EXPECT_EQ(matrix.matrix[2][0], -10 << 16);
    EXPECT_EQ(matrix.matrix[2][1], -5 << 16);
    EXPECT_EQ(thrown([&] {
                  movie->cropAndScale(CTolmRect{240, 0, 240, 0}, 100, 100);
              }),
              "0x01000000 crop leaves no picture (240, 0, 240, 0)");
    // Margins of 400 on both sides exceed the width of 720, and a bottom margin of 480 uses up the
    // whole height; each must be refused, whatever the message.
    for (const CTolmRect crop : {CTolmRect{0, 400, 0, 400}, CTolmRect{0, 0, 480, 0}}) {
        EXPECT_NE(thrown([&] { movie->cropAndScale(crop, 100, 100); }), "no exception");
    }
}

TEST_F(CMovieInstanceTest, ExternalTracksCopyToTheEndOfTheSource) {
    CMovieInstanceRef source(new CMovieInstance(specOf(movieFixture("2vuy.mov")), false, newMovieActive));
    CMovieInstanceRef copy(new CMovieInstance());
    Track video = GetMovieIndTrack(source->getMovie(), 1);
    // Track durations are measured in the time scale of their movie, so both movies need the same
    // one for the subtraction below to hold.
    SetMovieTimeScale(copy->getMovie(), GetMovieTimeScale(source->getMovie()));
    const TimeValue duration = GetTrackDuration(video);
    // The copy starts at 400 in the source, and the -1 stands for everything from there to the
    // end.
    Track added = copy->addExternalTrack(video, nullptr, 0, 400, -1, 0, true);
    EXPECT_EQ(GetTrackDuration(added), duration - 400);
    EXPECT_EQ(GetTrackDuration(video), duration);
    EXPECT_EQ(GetMovieTrackCount(source->getMovie()), 2);
}

TEST_F(CMovieInstanceTest, AWrappedMovieOutlivesItsInstance) {
    Movie movie = NewMovie(newMovieActive);
    {
        CMovieInstanceRef wrapped(new CMovieInstance(movie, true));
        EXPECT_EQ(wrapped->getMovie(), movie);
    }
    // The last reference is gone by now, and the movie must still answer, since an instance made
    // around an existing movie does not own it.
    EXPECT_EQ(GetMovieTrackCount(movie), 0);
    // A count of 0 could also come from a failed call, so the error state is checked as well.
    EXPECT_EQ(GetMoviesError(), noErr);
    DisposeMovie(movie);
}

TEST(CMovieInstanceEntry, TheToolkitIsEnteredOnce) {
    // The counter covers the whole process, and an earlier test may already have entered the
    // toolkit. The two instances may therefore add 0 or 1, while the total must be at least 1.
    const int before = platform::movies::testing::enterMoviesCalls();
    CMovieInstanceRef first(new CMovieInstance());
    CMovieInstanceRef second(new CMovieInstance());
    EXPECT_LE(platform::movies::testing::enterMoviesCalls() - before, 1);
    EXPECT_GE(platform::movies::testing::enterMoviesCalls(), 1);
}

} // namespace
