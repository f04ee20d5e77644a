// The timecode media handler on DV clips made by the ffmpeg CLI, whose frame
// counters are patched to reach every kind of label; libavutil's timecode
// functions say what each label must be.
#include "platform/movies/TimeCodeMedia.h"

#include "tests/support/AtomPatcher.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/timecode.h>
}

using namespace tessik::testing;

namespace {

// Opens a clip and keeps its timecode track and media handler for the test. withCounter() writes a
// patched copy into the temporary folder, and open() must run before m_track or m_handler is used.
// Both belong to the movie in m_movie, so opening another clip replaces all three together.
class TimeCodeTrackTest : public TemporaryFolderTest {
  protected:
    // The clip with its timecode sample's counter set to frame.
    std::string withCounter(const char *clip, int32_t frame) {
        std::string bytes = readAll(movieFixture(clip));
        PatchableMovie movie(bytes);
        // The loop ends on finding a 'tmcd' track, so the clip must contain one. The media type
        // sits at byte 8 of the hdlr payload, after the version and flags and the component type.
        for (int track = 0;; ++track) {
            if (movie.track(track).at("mdia/hdlr")->payload.substr(8, 4) == "tmcd") {
                // In the stco payload the version and flags and the entry count take eight bytes;
                // the first chunk offset follows. The timecode sample at that place is a
                // big-endian 32-bit frame number.
                const uint32_t offset = readBig32(movie.track(track).at("mdia/minf/stbl/stco")->payload, 8);
                // Four bytes replace four, so no offset in the file shifts. A negative counter is
                // written in two's complement: -1800 becomes 0xFFFFF8F8.
                bytes.replace(offset, 4, big32(uint32_t(frame)));
                break;
            }
        }
        return file("counter.mov", bytes);
    }

    void open(const std::string &path) {
        m_movie = std::make_unique<OpenedMovie>(path);
        m_track = GetMovieIndTrackType(m_movie->get(), 1, TimeCodeMediaType, movieTrackMediaType);
        ASSERT_NE(m_track, nullptr);
        m_handler = GetMediaHandler(GetTrackMedia(m_track));
    }

    // Formats a record the way libavutil writes its labels, with a semicolon before the frames for
    // drop-frame. The top bit of the minutes carries the sign, so it is masked off before the
    // minutes are printed.
    static std::string text(const TimeCodeRecord &record, bool dropFrame) {
        char label[32];
        std::snprintf(label, sizeof label, "%s%02d:%02d:%02d%c%02d", (record.t.minutes & 0x80) != 0 ? "-" : "",
                      record.t.hours, record.t.minutes & 0x7F, record.t.seconds, dropFrame ? ';' : ':',
                      record.t.frames);
        return label;
    }

    std::unique_ptr<OpenedMovie> m_movie;
    Track m_track = nullptr;
    MediaHandler m_handler = nullptr;
};

} // namespace

TEST_F(TimeCodeTrackTest, LabelsAsLibavutilCountsThem) {
    struct Case {
        const char *clip;
        int flags;
    };
    for (const Case &c : {Case{"dv-reel.mov", AV_TIMECODE_FLAG_DROPFRAME}, Case{"dv-ndf.mov", 0}}) {
        // The counters lie around the places where drop-frame labels jump. Frame 1799 is
        // 00:00:59;29 and 1800 is 00:01:00;02, as two labels are skipped; the tenth minute, at
        // 17982, skips none. An hour is 6 * 17982 = 107892 frames, and 2589407 is the last frame
        // of 24 such hours.
        for (const int32_t frame : {0, 1, 1799, 1800, 17981, 17982, 17983, 107891, 107892, 2589407}) {
            open(withCounter(c.clip, frame));
            AVTimecode oracle{};
            // The oracle starts at frame 0, so the number passed to it later is the absolute
            // counter.
            ASSERT_EQ(av_timecode_init(&oracle, AVRational{30000, 1001}, c.flags, 0, nullptr), 0);
            // Two frames into the sample: its counter plus two.
            const TimeValue mediaTime = TrackTimeToMediaTime(0, m_track) + 2 * 1001;
            long frameNumber = -1;
            TimeCodeDef definition{};
            TimeCodeRecord record{};
            ASSERT_EQ(TCGetTimeCodeAtTime(m_handler, mediaTime, &frameNumber, &definition, &record, nullptr), noErr);
            EXPECT_EQ(frameNumber, frame + 2);
            EXPECT_EQ((definition.flags & tcDropFrame) != 0, c.flags != 0);
            EXPECT_EQ(definition.fTimeScale, 30000);
            EXPECT_EQ(definition.frameDuration, 1001);
            // The nominal count for labels, although 30000 / 1001 is only about 29.97 frames a
            // second.
            EXPECT_EQ(definition.numFrames, 30);
            char expected[AV_TIMECODE_STR_SIZE];
            EXPECT_EQ(text(record, c.flags != 0), av_timecode_make_string(&oracle, expected, frame + 2))
                << c.clip << " " << frame;
        }
    }
}

TEST_F(TimeCodeTrackTest, NegativeCountsCarryTheirSign) {
    open(withCounter("dv-reel.mov", -1800));
    TimeCodeRecord record{};
    ASSERT_EQ(TCGetTimeCodeAtTime(m_handler, TrackTimeToMediaTime(0, m_track), nullptr, nullptr, &record, nullptr),
              noErr);
    // The magnitude is labelled first and the sign added: 1800 frames are 00:01:00;02 in
    // drop-frame.
    EXPECT_EQ(text(record, true), "-00:01:00;02");
}

TEST_F(TimeCodeTrackTest, TheSourceNameAndItsText) {
    open(movieFixture("dv-reel.mov"));
    UserData source = nullptr;
    TimeCodeRecord record{};
    ASSERT_EQ(TCGetTimeCodeAtTime(m_handler, 0, nullptr, nullptr, &record, &source), noErr);
    ASSERT_NE(source, nullptr);
    Handle name = NewHandle(0);
    ASSERT_EQ(GetUserDataText(source, name, kUserDataTextName, 1, 0), noErr);
    // The text in the handle has no terminator, so its length comes from the handle size.
    EXPECT_EQ(std::string(*name, size_t(GetHandleSize(name))), "REEL01");
    // Text items count from 1 and the clip has a single name. The next line asks for another
    // region, which is not answered with the text of region 0.
    EXPECT_EQ(GetUserDataText(source, name, kUserDataTextName, 2, 0), userDataItemNotFound);
    EXPECT_EQ(GetUserDataText(source, name, kUserDataTextName, 1, 1), userDataItemNotFound);
    // The source reference belongs to the caller, who has to dispose of it.
    EXPECT_EQ(DisposeUserData(source), noErr);
    EXPECT_EQ(DisposeUserData(source), paramErr); // disposed of once only
    // The movie's own user data is no source reference.
    EXPECT_EQ(DisposeUserData(GetMovieUserData(m_movie->get())), paramErr);

    Handle description = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(m_track), 1, reinterpret_cast<SampleDescriptionHandle>(description));
    // A 'name' atom longer than the description is no name.
    ASSERT_GT(GetHandleSize(description), 40);
    // The atom behind the fixed description begins with its big-endian size. Setting the low byte
    // to 0xFF makes that at least 255.
    reinterpret_cast<UInt8 *>(*description)[sizeof(TimeCodeDescription) + 3] = 0xFF;
    // A missing name is no error, so a caller has to look at the pointer as well as the result.
    EXPECT_EQ(TCGetSourceRef(m_handler, reinterpret_cast<TimeCodeDescriptionHandle>(description), &source), noErr);
    EXPECT_EQ(source, nullptr);
    DisposeHandle(description);
    DisposeHandle(name);

    // A time before the media's start is refused. The call after it goes to the handler of the
    // first track, which is not a timecode handler and does not know the selector.
    EXPECT_EQ(TCGetTimeCodeAtTime(m_handler, -1, nullptr, nullptr, &record, nullptr), invalidTime);
    EXPECT_EQ(TCGetTimeCodeAtTime(GetMediaHandler(GetTrackMedia(GetMovieIndTrack(m_movie->get(), 1))), 0, nullptr,
                                  nullptr, &record, nullptr),
              badComponentSelector);
}
