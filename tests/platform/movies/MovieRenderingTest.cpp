// The renderer on clips made by the ffmpeg CLI: which frame lands in the
// movie's world at a time, through edits, matrices and jumps of a decoder
// with reordered frames, when it is drawn again, and the times at which the
// picture changes.
#include "platform/movies/MovieRendering.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MoviesTesting.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tessik::testing;

namespace {

// Drives movies through the toolkit's calls and checks the bytes they leave in memory the tests
// own. Tests that look at pixels attach a World with SetMovieGWorld, list the picture changes with
// frameTimes, and let drawAt set a time, run MoviesTask and copy the buffer. The copies are held
// against stored samples, ffmpeg's output or an earlier pass. The buffer keeps its bytes between
// draws, so a test for redrawing has to mark it first.
constexpr OSType k2vuy = FourCC("2vuy");

// A graphics world over memory of the test's own, filled with a mark.
class World {
  public:
    World(OSType format, int width, int height, int bytesPerPixel)
        : m_rowBytes(width * bytesPerPixel), m_pixels(size_t(m_rowBytes) * height, kMark) {
        // Rect runs top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, SInt16(height), SInt16(width)};
        // The graphics world draws straight into m_pixels, so the vector must keep its storage for
        // as long as m_world exists.
        EXPECT_EQ(NewGWorldFromPtr(&m_world, format, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(m_pixels.data()), m_rowBytes),
                  noErr);
    }
    ~World() { DisposeGWorld(m_world); }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    static constexpr uint8_t kMark = 0xA5;
    GWorldPtr get() const { return m_world; }
    const std::vector<uint8_t> &pixels() const { return m_pixels; }
    void mark() { std::fill(m_pixels.begin(), m_pixels.end(), kMark); }
    bool untouched() const {
        return std::all_of(m_pixels.begin(), m_pixels.end(), [](uint8_t byte) { return byte == kMark; });
    }
    // Whether any byte of the rectangle's rows changed from the mark.
    bool drawnIn(int top, int left, int bottom, int right, int bytesPerPixel) const {
        // Bounds are half open and columns become bytes: in a world 32 pixels wide at 4 bytes
        // each, columns 16 to 32 are bytes 64 to 127 of a row. An empty rectangle gives false.
        for (int row = top; row < bottom; ++row) {
            for (int byte = left * bytesPerPixel; byte < right * bytesPerPixel; ++byte) {
                if (m_pixels[size_t(row) * m_rowBytes + byte] != kMark) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    // Declared ahead of m_pixels because members are initialised in declaration order and the
    // buffer's size is computed from it.
    long m_rowBytes;
    std::vector<uint8_t> m_pixels;
    GWorldPtr m_world = nullptr;
};

const OSType kVisual = VisualMediaCharacteristic;

// Asks for the first visual sample after the given time; -1 means there is none. The result starts
// at -2 so that a call which writes nothing can be told from that answer.
TimeValue nextVideoTime(Movie movie, TimeValue after, TimeValue *duration = nullptr) {
    TimeValue next = -2;
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &kVisual, after, 0x10000, &next, duration);
    EXPECT_EQ(GetMoviesError(), noErr);
    return next;
}

// Every time at which the movie's picture changes, from the start.
std::vector<TimeValue> frameTimes(Movie movie) {
    std::vector<TimeValue> times;
    // Starting at -1 lets a frame at time 0 be found. Each result becomes the next starting point,
    // so the loop relies on the search moving strictly forward, and a negative result ends it.
    for (TimeValue at = nextVideoTime(movie, -1); at >= 0; at = nextVideoTime(movie, at)) {
        times.push_back(at);
    }
    return times;
}

// Returns a copy, so later draws don't alter frames the caller keeps. The world must be the one
// the movie is attached to; if MoviesTask draws nothing, the copy holds whatever the buffer
// already held.
std::vector<uint8_t> drawAt(Movie movie, TimeValue time, const World &world) {
    SetMovieTimeValue(movie, time);
    MoviesTask(movie, 0);
    EXPECT_EQ(GetMovieStatus(movie, nullptr), noErr) << time;
    return world.pixels();
}

// ffmpeg's own decoding of the clip, frame by frame, as '2vuy'.
std::vector<std::string> ffmpegFrames(const std::string &path, size_t frameBytes) {
    std::vector<std::string> frames;
    // The output is bare frames with no header or separator, so frameBytes has to be exactly width
    // times height times 2, or the frames are cut in the wrong places.
    FILE *pipe = popen(("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt uyvy422 -").c_str(), "r");
    std::string frame(frameBytes, '\0');
    // A short read ends the list and drops the partial frame. If the pipe can't be opened the list
    // stays empty, which the size check in expectFFmpegOrder reports.
    while (pipe != nullptr && fread(frame.data(), 1, frameBytes, pipe) == frameBytes) {
        frames.push_back(frame);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return frames;
}

double meanDifference(const std::vector<uint8_t> &a, const std::string &b) {
    double total = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // char may be signed, so the byte passes through uint8_t first: 0xF0 has to count as 240,
        // not -16.
        total += std::abs(int(a[i]) - int(uint8_t(b[i])));
    }
    return total / double(a.size());
}

// Each drawn frame is nearest to ffmpeg's frame of its own index.
void expectFFmpegOrder(const std::vector<std::vector<uint8_t>> &drawn, const std::vector<std::string> &reference) {
    // A failure here leaves this helper, not the test that called it.
    ASSERT_EQ(drawn.size(), reference.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        size_t nearest = 0;
        for (size_t j = 1; j < reference.size(); ++j) {
            // Taking the nearest frame checks the order without asking two decoders to agree byte
            // for byte. The strict comparison keeps the lower index on a tie.
            if (meanDifference(drawn[i], reference[j]) < meanDifference(drawn[i], reference[nearest])) {
                nearest = j;
            }
        }
        EXPECT_EQ(nearest, i);
    }
}

// The toolkit entered, for its built-in decompressors, and a folder for
// patched clips.
class MovieRendering : public TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        ASSERT_EQ(EnterMovies(), noErr);
    }
};

} // namespace

TEST_F(MovieRendering, EachFrameOfUncompressedVideoLandsAsStored) {
    const OpenedMovie movie(movieFixture("video.mov"));
    const World world(k2vuy, 16, 16, 2);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    const std::vector<TimeValue> times = frameTimes(movie.get());
    const Media media = movie.media(1);
    ASSERT_EQ(long(times.size()), GetMediaSampleCount(media));
    for (size_t i = 0; i < times.size(); ++i) {
        TimeValue start = 0;
        SampleNumToMediaTime(media, long(i) + 1, &start, nullptr);
        // Sample times count in the media's time scale, movie times in the movie's. For example, a
        // start of 512 at 12800 units a second becomes 512 * 600 / 12800 = 24 in a movie of 600.
        // The product is taken in 64 bits because it can exceed 32.
        EXPECT_EQ(int64_t(times[i]), int64_t(start) * GetMovieTimeScale(movie.get()) / GetMediaTimeScale(media));
        const std::vector<uint8_t> drawn = drawAt(movie.get(), times[i], world);
        // Rows of 16 pixels at 2 bytes have no padding, so the whole buffer can equal the stored
        // sample.
        EXPECT_EQ(std::string(drawn.begin(), drawn.end()), storedSample(media, long(i) + 1)) << i;
    }
    EXPECT_EQ(nextVideoTime(movie.get(), GetMovieDuration(movie.get())), -1);
}

TEST_F(MovieRendering, ReorderedFramesReachedByJumpsEqualASequentialDecode) {
    const std::string path = movieFixture("h264.mov");
    const OpenedMovie movie(path);
    const World world(k2vuy, 64, 64, 2);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    const std::vector<TimeValue> times = frameTimes(movie.get());
    ASSERT_EQ(times.size(), 25u);
    std::vector<std::vector<uint8_t>> sequential;
    for (const TimeValue time : times) {
        sequential.push_back(drawAt(movie.get(), time, world));
    }
    // In display order, as ffmpeg decodes them.
    expectFFmpegOrder(sequential, ffmpegFrames(path, 64 * 64 * 2));
    // Forward and backward jumps, into groups and out of them, the same
    // frame again, and the last frames the decoder held back.
    for (const size_t index : {20, 3, 17, 17, 0, 24, 11, 12, 5, 23, 24, 1}) {
        // Forces a draw for each jump. Without it the repeated 17 would pass on the bytes its
        // first draw left behind.
        UpdateMovie(movie.get());
        EXPECT_EQ(drawAt(movie.get(), times[index], world), sequential[index]) << index;
    }
}

TEST_F(MovieRendering, AMuxedMPEGStreamShowsItsVideoPacketsAsFFmpegDecodesThem) {
    const std::string path = movieFixture("program.mpg");
    const OpenedMovie movie(path);
    const World world(k2vuy, 32, 32, 2);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    const std::vector<TimeValue> times = frameTimes(movie.get());
    const std::vector<std::string> reference = ffmpegFrames(path, 32 * 32 * 2);
    ASSERT_EQ(times.size(), 10u);
    std::vector<std::vector<uint8_t>> sequential;
    for (const TimeValue time : times) {
        sequential.push_back(drawAt(movie.get(), time, world));
    }
    expectFFmpegOrder(sequential, reference);
    for (const size_t index : {7, 2, 9, 0, 5, 5}) {
        UpdateMovie(movie.get());
        EXPECT_EQ(drawAt(movie.get(), times[index], world), sequential[index]) << index;
    }
}

TEST_F(MovieRendering, EditsPlaceFramesAndEmptyEditsShowNothing) {
    const OpenedMovie source(movieFixture("video.mov"));
    const Track video = GetMovieIndTrack(source.get(), 1);
    Movie copy = NewMovie(newMovieActive);
    SetMovieTimeScale(copy, 600);
    const Track track = NewMovieTrack(copy, 16 << 16, 16 << 16, 0);
    const Media media = NewTrackMedia(track, VideoMediaType, GetMediaTimeScale(GetTrackMedia(video)), nullptr, 0);
    ASSERT_NE(media, nullptr);
    // The source from its frame 13 on placed at 1 s of the copy, after an
    // empty edit.
    TimeValue frame13 = 0;
    SampleNumToMediaTime(GetTrackMedia(video), 13, &frame13, nullptr);
    // The segment's bounds are given in the source movie's time, so the frame's media time is
    // rescaled. At 25 frames a second, frame 13 starts 12/25 s in, which is 288 at a scale of 600.
    const auto half =
        TimeValue(int64_t(frame13) * GetMovieTimeScale(source.get()) / GetMediaTimeScale(GetTrackMedia(video)));
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    ASSERT_EQ(InsertTrackSegment(video, track, half, GetTrackDuration(video) - half, 600), noErr);
    ASSERT_EQ(EndMediaEdits(media), noErr);
    TimeValue shownFor = 0;
    // The first change is at 600 rather than 0: the empty edit is not reported as a picture.
    ASSERT_EQ(nextVideoTime(copy, -1, &shownFor), 600);
    EXPECT_EQ(shownFor, 24); // 1/25 s
    EXPECT_EQ(nextVideoTime(copy, 600), 624);

    World world(k2vuy, 16, 16, 2);
    SetMovieGWorld(copy, world.get(), nullptr);
    drawAt(copy, 300, world);
    EXPECT_TRUE(world.untouched());
    const std::vector<uint8_t> drawn = drawAt(copy, 600, world);
    // What the source shows half way.
    const World sourceWorld(k2vuy, 16, 16, 2);
    SetMovieGWorld(source.get(), sourceWorld.get(), nullptr);
    EXPECT_EQ(drawn, drawAt(source.get(), TimeValue(half), sourceWorld));
    DisposeMovie(copy);
}

TEST_F(MovieRendering, TheMovieMatrixScalesFramesIntoItsBox) {
    const OpenedMovie movie(movieFixture("video.mov"));
    World world(32, 32, 32, 4);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    drawAt(movie.get(), 0, world);
    EXPECT_TRUE(world.drawnIn(0, 0, 16, 16, 4));
    // This half and the right-hand one below together cover everything outside the top left 16 by
    // 16 pixels.
    EXPECT_FALSE(world.drawnIn(16, 0, 32, 32, 4));
    EXPECT_FALSE(world.drawnIn(0, 16, 32, 32, 4));

    // Scale entries are 16.16 fixed point, but the last column is 2.30, so 1.0 there is
    // 0x40000000. The entries left at zero mean no shift or skew.
    MatrixRecord doubled{};
    doubled.matrix[0][0] = 2 << 16;
    doubled.matrix[1][1] = 2 << 16;
    doubled.matrix[2][2] = 0x40000000;
    SetMovieMatrix(movie.get(), &doubled);
    world.mark();
    // The time stays at 0, so the changed matrix alone has to bring about this draw.
    drawAt(movie.get(), 0, world);
    EXPECT_TRUE(world.drawnIn(16, 16, 32, 32, 4));
    EXPECT_TRUE(world.drawnIn(0, 16, 16, 32, 4));
}

TEST_F(MovieRendering, DrawsAgainOnlyWhenTheFrameChangesOrARedrawIsAsked) {
    const OpenedMovie movie(movieFixture("video.mov"));
    World world(k2vuy, 16, 16, 2);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    const std::vector<TimeValue> times = frameTimes(movie.get());
    drawAt(movie.get(), times[3], world);
    EXPECT_FALSE(world.untouched());
    // Marks first, so a draw made inside the request itself counts as well as one made by
    // MoviesTask.
    const auto redrawn = [&](const auto &ask) {
        world.mark();
        ask();
        MoviesTask(movie.get(), 0);
        return !world.untouched();
    };
    EXPECT_FALSE(redrawn([] {}));
    // One unit past the start is still within the same frame, so the picture does not change.
    EXPECT_FALSE(redrawn([&] { SetMovieTimeValue(movie.get(), times[3] + 1); }));
    EXPECT_TRUE(redrawn([&] { SetMovieTimeValue(movie.get(), times[4]); }));
    EXPECT_TRUE(redrawn([&] { UpdateMovie(movie.get()); }));
    EXPECT_TRUE(redrawn([&] { InvalidateMovieRegion(movie.get(), nullptr); }));
    EXPECT_TRUE(redrawn([&] { SetMovieGWorld(movie.get(), world.get(), nullptr); }));
    EXPECT_TRUE(redrawn([&] { SetMoviePlayHints(movie.get(), hintsHighQuality, hintsHighQuality); }));
    // Comes last because it detaches the world the other checks draw into.
    EXPECT_FALSE(redrawn([&] { SetMovieGWorld(movie.get(), nullptr, nullptr); }));
}

TEST_F(MovieRendering, AFrameNothingDecodesIsTheMovieStatus) {
    PatchableMovie patched(readAll(movieFixture("video.mov")));
    std::string &stsd = patched.track(0).at("mdia/minf/stbl/stsd")->payload;
    // The payload begins with 4 bytes of version and flags, a 4-byte count and the first entry's
    // 4-byte size, so its format code sits at 12. Replacing four bytes with four leaves sizes and
    // offsets as they were.
    stsd.replace(12, 4, "zzzz");
    const OpenedMovie movie(file("zzzz.mov", patched.bytes()));
    World world(32, 16, 16, 4);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    // Called directly rather than through drawAt, which expects a status of noErr.
    MoviesTask(movie.get(), 0);
    Track problem = nullptr;
    EXPECT_EQ(GetMovieStatus(movie.get(), &problem), noCodecErr);
    EXPECT_EQ(problem, GetMovieIndTrack(movie.get(), 1));
    EXPECT_TRUE(world.untouched());
    // Drawing nowhere fails nothing.
    SetMovieGWorld(movie.get(), nullptr, nullptr);
    MoviesTask(movie.get(), 0);
    // problem still holds the track from before, so the null below shows that success clears it.
    EXPECT_EQ(GetMovieStatus(movie.get(), &problem), noErr);
    EXPECT_EQ(problem, nullptr);
}

TEST_F(MovieRendering, PlayHintsAreKept) {
    const OpenedMovie movie(movieFixture("video.mov"));
    EXPECT_EQ(platform::movies::testing::playHints(movie.get()), 0);
    // The last argument is a mask of the bits to change. The single-field bit is set in the flags
    // but not in the mask, so it is not taken over.
    SetMoviePlayHints(movie.get(), hintsHighQuality | hintsSingleField, hintsHighQuality);
    EXPECT_EQ(platform::movies::testing::playHints(movie.get()), hintsHighQuality);
    SetMoviePlayHints(movie.get(), hintsSingleField, hintsSingleField);
    EXPECT_EQ(platform::movies::testing::playHints(movie.get()), hintsHighQuality | hintsSingleField);
    SetMoviePlayHints(movie.get(), 0, hintsHighQuality | hintsSingleField);
    EXPECT_EQ(platform::movies::testing::playHints(movie.get()), 0);
}

TEST_F(MovieRendering, InterestingTimesOfOtherTracksAndBadArguments) {
    const OpenedMovie sound(movieFixture("mono.mov"));
    EXPECT_EQ(nextVideoTime(sound.get(), -1), -1);
    const OSType audible = AudioMediaCharacteristic;
    TimeValue next = -2;
    GetMovieNextInterestingTime(sound.get(), nextTimeMediaSample, 1, &audible, -1, 0x10000, &next, nullptr);
    EXPECT_EQ(next, 0);
    // Any enabled track when no type is named.
    GetMovieNextInterestingTime(sound.get(), nextTimeMediaSample, 0, nullptr, -1, 0x10000, &next, nullptr);
    EXPECT_EQ(next, 0);

    struct Case {
        SInt16 flags;
        Fixed rate;
        TimeValue *into;
    };
    // Each row spoils one argument of a call that is otherwise accepted: no flag, a second flag
    // beside the sample one, a zero rate, a negative rate, and no place for the result.
    for (const Case &c :
         {Case{0, 0x10000, &next}, Case{nextTimeMediaSample | 2, 0x10000, &next}, Case{nextTimeMediaSample, 0, &next},
          Case{nextTimeMediaSample, -0x10000, &next}, Case{nextTimeMediaSample, 0x10000, nullptr}}) {
        GetMovieNextInterestingTime(sound.get(), c.flags, 1, &audible, -1, c.rate, c.into, nullptr);
        EXPECT_EQ(GetMoviesError(), paramErr) << c.flags << " " << c.rate;
    }
    // A null movie has its own error, told apart from the bad arguments above.
    GetMovieNextInterestingTime(nullptr, nextTimeMediaSample, 1, &audible, -1, 0x10000, &next, nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}
