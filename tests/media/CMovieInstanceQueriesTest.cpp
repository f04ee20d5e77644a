// The movie instance's questions about its timing, tracks and fields, on
// clips made by the ffmpeg CLI and patched copies of them.
#include "tessik/media/CMovieInstance.h"

#include "platform/movies/FourCharCode.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/media/CRenderBufferInfo.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessik;
using namespace tessik::testing;

namespace {

CURLRef fileURL(const std::string &path) {
    return CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

CMovieInstanceRef openMovie(const std::string &path, long flags = 5) {
    return new CMovieInstance(fileURL(path), true, flags);
}

CMovieInstanceRef openFixture(const char *name) { return openMovie(movieFixture(name)); }

std::string smpte(const CTimeCode &timecode) { return timecode.toString()->getUTF8Ptr(); }

// ffprobe's answer for one stream entry of the first video stream.
std::string probed(const std::string &path, const std::string &entry) {
    const auto rows = probe(path, "-select_streams v:0 -show_entries " + entry);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

bool sameBounds(const CTolmRect &a, const CTolmRect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The first sample description of the first track of a media type, as the
// stsd payload stores it, and its replacement.
std::string &descriptions(PatchableMovie &movie, int track) {
    return movie.track(track).at("mdia/minf/stbl/stsd")->payload;
}

class PatchedMovieTest : public TemporaryFolderTest {
  protected:
    std::string save(const PatchableMovie &movie, const char *name) const { return file(name, movie.bytes()); }
    // The 29.97 '2vuy' clip without its field information.
    std::string withoutFields() const {
        PatchableMovie movie(readAll(movieFixture("2vuy-2997.mov")));
        std::string &stsd = descriptions(movie, 0);
        stsd.replace(stsd.find("fiel"), 4, "free");
        return save(movie, "fieldless.mov");
    }
};

} // namespace

TEST(MovieDuration, RateLengthAndStartOfEachClip) {
    struct Case {
        const char *clip;
        double rate;
        bool dropFrame;
        const char *start; // null: no timecode track
    };
    const Case cases[] = {
        {"dv-reel.mov", 29.97, true, "01:00:00;00"},
        {"dv-ndf.mov", 29.97, false, "10:00:00:00"},
        {"dv-pal.mov", 25, false, nullptr},
        {"2vuy-23976.mov", 23.976, false, nullptr},
        {"2vuy-5994.mov", 60000.0 / 1001, false, nullptr}, // not the 59.94 of timecodes
        {"h264.mov", 25, false, nullptr},                  // display durations: its samples are reordered
        {"two-video.mov", 25, false, nullptr},
        {"mono.mov", 48000, false, nullptr}, // no video: the sound's rate
    };
    for (const Case &c : cases) {
        const std::string path = movieFixture(c.clip);
        const CMovieInstanceRef movie = openMovie(path);
        CTimeCode start;
        const CTimeCode length = movie->duration(&start);
        EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, c.rate)) << c.clip << " " << length.m_rate;
        EXPECT_EQ(length.m_dropFrame != 0, c.dropFrame) << c.clip;
        EXPECT_TRUE(CTimeCode::sameRate(start.m_rate, length.m_rate)) << c.clip;
        if (c.start != nullptr) {
            EXPECT_EQ(smpte(start), c.start) << c.clip;
            EXPECT_EQ(smpte(start), probed(path, "stream_tags=timecode")) << c.clip;
        } else {
            EXPECT_EQ(start.frameNumber(), 0) << c.clip;
        }
        if (c.rate < 100) {
            EXPECT_EQ(std::to_string(length.frameNumber()), probed(path, "stream=nb_frames")) << c.clip;
        }
    }
}

TEST(MovieDuration, ANonDropStartRelabelsTheLength) {
    const CMovieInstanceRef movie = openFixture("dv-ndf.mov");
    const CTimeCode alone = movie->duration(nullptr);
    EXPECT_TRUE(alone.m_dropFrame); // 29.97 alone says drop frame
    CTimeCode start;
    const CTimeCode length = movie->duration(&start);
    EXPECT_FALSE(start.m_dropFrame);
    EXPECT_FALSE(length.m_dropFrame);
    EXPECT_EQ(length.frameNumber(), alone.frameNumber());
}

TEST_F(PatchedMovieTest, DurationsOfZeroAreNotCounted) {
    // Every video sample lasting 0 units would make the rate infinite: the
    // video pass counts nothing and the sound decides.
    PatchableMovie movie(readAll(movieFixture("2vuy.mov")));
    AtomNode &stts = *movie.track(0).at("mdia/minf/stbl/stts");
    const uint32_t samples = readBig32(stts.payload, 8);
    stts.payload = big32(0) + big32(1) + big32(samples) + big32(0);
    const CTimeCode length = openMovie(save(movie, "zero.mov"))->duration(nullptr);
    EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, 8000)) << length.m_rate;
}

TEST_F(PatchedMovieTest, TheStartOfANegativeTimecodeKeepsItsMinutes) {
    // The frame counter of the timecode sample set to -1800: the record's
    // minutes byte carries the sign in 0x80, which the start leaves out.
    const std::string path = movieFixture("dv-reel.mov");
    std::string bytes = readAll(path);
    PatchableMovie movie(bytes);
    int tmcd = 0;
    while (movie.track(tmcd).at("mdia/hdlr")->payload.substr(8, 4) != "tmcd") {
        ++tmcd;
    }
    const uint32_t offset = readBig32(movie.track(tmcd).at("mdia/minf/stbl/stco")->payload, 8);
    bytes.replace(offset, 4, big32(uint32_t(-1800)));
    CTimeCode start;
    openMovie(file("negative.mov", bytes))->duration(&start);
    EXPECT_EQ(smpte(start), "00:01:00;02");
}

TEST(MovieTracks, PresenceBoundsAndAspect) {
    const CMovieInstanceRef dv = openFixture("dv.mov");
    EXPECT_TRUE(dv->hasVideo());
    EXPECT_TRUE(dv->hasAudio());
    EXPECT_FALSE(dv->isPlaying());
    EXPECT_TRUE(sameBounds(dv->naturalBounds(), {0, 0, 480, 720}));
    // Its text track is visual too: the encoded bounds are the natural ones.
    EXPECT_TRUE(sameBounds(dv->encodedBounds(), {0, 0, 480, 720}));
    EXPECT_FLOAT_EQ(dv->pixelAspectRatio(), CRenderBufferInfo(32, 480, 720, 0, 0, 0, 1, 0).m_pixelAspect);
    EXPECT_NE(dv->pixelAspectRatio(), 1.0f);

    const CMovieInstanceRef sound = openFixture("mono.mov");
    EXPECT_FALSE(sound->hasVideo());
    EXPECT_TRUE(sound->hasAudio());
    EXPECT_TRUE(sameBounds(sound->naturalBounds(), {0, 0, 240, 320}));
    EXPECT_TRUE(sameBounds(sound->encodedBounds(), {0, 0, 0, 0}));
    for (const int format : {32, int(FourCC("2vuy")), int(FourCC("raw "))}) {
        EXPECT_FALSE(sound->isNativepixelFormat(format)) << format;
    }

    const CMovieInstanceRef two = openFixture("two-video.mov");
    EXPECT_TRUE(sameBounds(two->encodedBounds(), two->naturalBounds()));
    EXPECT_TRUE(two->isNativepixelFormat(32));
    EXPECT_FALSE(two->isNativepixelFormat(int(FourCC("2vuy"))));

    // The codec type asked for is native whatever the codecs say.
    EXPECT_TRUE(openFixture("2vuy-2997.mov")->isNativepixelFormat(int(FourCC("2vuy"))));
    EXPECT_TRUE(openFixture("dv-reel.mov")->isNativepixelFormat(int(FourCC("dvc "))));
}

TEST_F(PatchedMovieTest, EncodedBoundsFromTheEncodedAperture) {
    PatchableMovie movie(readAll(movieFixture("2vuy-2997.mov")));
    std::string &stsd = descriptions(movie, 0);
    const std::string enof = atom("enof", big32(0) + big32(12 << 16) + big32(8 << 16));
    const std::string tapt = atom("tapt", enof);
    stsd += tapt;
    stsd.replace(8, 4, big32(readBig32(stsd, 8) + uint32_t(tapt.size())));
    const CMovieInstanceRef patched = openMovie(save(movie, "enof.mov"));
    EXPECT_TRUE(sameBounds(patched->encodedBounds(), {0, 0, 8, 12}));
    EXPECT_TRUE(sameBounds(openFixture("2vuy-2997.mov")->encodedBounds(), {0, 0, 16, 16}));
}

TEST(MovieTracks, ReelNames) {
    const CStringRef reel = openFixture("dv-reel.mov")->reelName();
    ASSERT_FALSE(reel.isNull());
    EXPECT_STREQ(reel->getUTF8Ptr(), "REEL01");
    EXPECT_TRUE(openFixture("dv-ndf.mov")->reelName().isNull()); // no source name
    EXPECT_TRUE(openFixture("2vuy.mov")->reelName().isNull());   // no timecode track
}

TEST(MovieTracks, AudioTracks) {
    const CMovieInstanceRef two = openFixture("two-mono.mov");
    EXPECT_TRUE(two->hasSoundTrack());
    EXPECT_EQ(two->getNumberOfAudioTracks(), 2);
    AudioStreamBasicDescription asbd{};
    ASSERT_TRUE(two->getASBDForAudioTrack(2, asbd));
    EXPECT_EQ(asbd.mSampleRate, 8000.0);
    EXPECT_EQ(asbd.mChannelsPerFrame, 1u);
    EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
    EXPECT_FALSE(two->getASBDForAudioTrack(3, asbd));
    unsigned long long count = 0;
    ASSERT_TRUE(two->getSampleCountForAudioTrack(1, count));
    EXPECT_EQ(count, 4000u);
    ASSERT_TRUE(two->getSampleCountForAudioTrack(2, count));
    EXPECT_EQ(count, 8000u);
    EXPECT_FALSE(two->getSampleCountForAudioTrack(3, count));

    SoundComponentData data{};
    ASSERT_TRUE(openFixture("mono.mov")->getSoundData(data, count));
    EXPECT_EQ(data.format, FourCC("twos"));
    EXPECT_EQ(data.numChannels, 1);
    EXPECT_EQ(data.sampleSize, 16);
    EXPECT_EQ(data.sampleRate, 48000u << 16);
    EXPECT_EQ(count, 12000u);
    EXPECT_EQ(data.buffer, nullptr);
    EXPECT_FALSE(openFixture("two-video.mov")->getSoundData(data, count));
    EXPECT_EQ(openFixture("two-video.mov")->getNumberOfAudioTracks(), 0);
}

TEST_F(PatchedMovieTest, ReferencesOutsideTheMovie) {
    EXPECT_FALSE(openFixture("2vuy.mov")->isReferential());
    // The self-reference flag of the video's data reference cleared: it names
    // nothing that can be found, so only flags 7 open the movie.
    PatchableMovie movie(readAll(movieFixture("2vuy.mov")));
    std::string &dref = movie.track(0).at("mdia/minf/dinf/dref")->payload;
    dref[8 + 8 + 3] = 0;
    const CMovieInstanceRef patched = openMovie(save(movie, "outside.mov"), 7);
    EXPECT_TRUE(patched->isReferential());
    EXPECT_TRUE(patched->isReferential(GetMovieIndTrack(patched->getMovie(), 1)));
    EXPECT_FALSE(patched->isReferential(GetMovieIndTrack(patched->getMovie(), 2)));
}

TEST(FieldDominance, EachStepOfTheCascade) {
    struct Case {
        const char *clip;
        int dominance;
    };
    const Case cases[] = {
        {"2vuy-23976.mov", 1},       // neither 29.97 nor 25: progressive
        {"2vuy-5994.mov", 1},        //
        {"dv-reel.mov", 3},          // 'dvc ': lower field first
        {"dv-pal.mov", 3},           // 'dvcp'
        {"dvh5.mov", 3},             // DV100: its frame header says lower first
        {"2vuy-progressive.mov", 1}, // 'fiel' with one field
        {"2vuy-tb.mov", 2},          // 'fiel' 2, 9
        {"2vuy-tt.mov", 3},          // 'fiel' 2, 1
        {"2vuy-bb.mov", 3},          // 'fiel' 2, 6
        {"2vuy-bt.mov", 3},          // 'fiel' 2, 14
    };
    for (const Case &c : cases) {
        const CMovieInstanceRef movie = openFixture(c.clip);
        EXPECT_EQ(movie->naturalFieldDominance(), c.dominance) << c.clip;
    }
}

TEST_F(PatchedMovieTest, FieldDominanceOfPatchedDV) {
    // 'dvhp' (DV100 720p) is progressive.
    PatchableMovie dvhp(readAll(movieFixture("dv-reel.mov")));
    descriptions(dvhp, 0).replace(12, 4, "dvhp");
    EXPECT_EQ(openMovie(save(dvhp, "dvhp.mov"))->naturalFieldDominance(), 1);

    // DV100 with the upper-first bit of its first frame's field byte set.
    const std::string path = movieFixture("dvh5.mov");
    std::string bytes = readAll(path);
    PatchableMovie dvh5(bytes);
    const uint32_t frame = readBig32(dvh5.track(0).at("mdia/minf/stbl/stco")->payload, 8);
    ASSERT_EQ(uint8_t(bytes[frame + 453]), 0x61);
    bytes[frame + 456] = char(uint8_t(bytes[frame + 456]) | 0x40);
    EXPECT_EQ(openMovie(file("upper.mov", bytes))->naturalFieldDominance(), 2);

    // A first frame of 456 bytes says nothing: undecided, then progressive.
    AtomNode &stsz = *dvh5.track(0).at("mdia/minf/stbl/stsz");
    const uint32_t count = readBig32(stsz.payload, 8);
    std::string sizes = big32(0) + big32(0) + big32(count) + big32(456);
    for (uint32_t i = 1; i < count; ++i) {
        sizes += big32(readBig32(stsz.payload, 4));
    }
    stsz.payload = sizes;
    const CMovieInstanceRef truncated = openMovie(save(dvh5, "truncated.mov"));
    EXPECT_EQ(truncated->dv100FieldOrder(), 100);
    EXPECT_EQ(truncated->naturalFieldDominance(), 1);
}

TEST(FieldDominance, TheURLParameterComesFirst) {
    const std::string path = movieFixture("2vuy-23976.mov");
    struct Case {
        const char *parameter;
        int dominance;
    };
    for (const Case &c : {Case{";fieldDom=2", 2}, Case{";fieldDom=3", 3}, Case{";fieldDom=0", 1},
                          Case{";fieldDom=7", 1}, Case{";width=9", 1}, Case{"", 1}}) {
        const CURLRef url =
            new CURL(CStringRef(new CString(("file://" + path + c.parameter).c_str(), kCFStringEncodingUTF8)));
        EXPECT_EQ(CMovieInstanceRef(new CMovieInstance(url, true, 5))->naturalFieldDominance(), c.dominance)
            << c.parameter;
    }
}

namespace {

// A movie instance whose cascade steps are counted, and whose rate step or
// analysis can be made to throw.
class CountingMovieInstance : public CMovieInstance {
  public:
    using CMovieInstance::CMovieInstance;

    CTimeCode duration(CTimeCode *start) override {
        ++durations;
        if (durationThrows) {
            refuse();
        }
        return CMovieInstance::duration(start);
    }
    int icmPropertyFieldOrder() override {
        ++fieldReads;
        return CMovieInstance::icmPropertyFieldOrder();
    }
    int analyzeStreamForFieldOrder(long minRows, long maxRows, long minPairs, long maxPairs) override {
        ++analyses;
        EXPECT_EQ(minRows, 10);
        EXPECT_EQ(maxRows, 50);
        EXPECT_EQ(minPairs, 5);
        EXPECT_EQ(maxPairs, 20);
        if (analysisThrows) {
            refuse();
        }
        return analysisAnswer;
    }

    int durations = 0;
    int fieldReads = 0;
    int analyses = 0;
    bool durationThrows = false;
    bool analysisThrows = false;
    int analysisAnswer = 100;

  private:
    static void refuse() { CParamException(kinds::kParam, "step refused").Throw(); }
};

} // namespace

TEST_F(PatchedMovieTest, CachingAndTheStepsThatLetExceptionsOut) {
    const std::string path = withoutFields();
    // Without field information nor analysis: progressive.
    EXPECT_EQ(openMovie(path)->naturalFieldDominance(), 1);
    CSharedObjectRef<CountingMovieInstance> movie = new CountingMovieInstance(fileURL(path), true, 5);
    movie->analysisAnswer = 2;
    EXPECT_EQ(movie->naturalFieldDominance(), 2);
    EXPECT_EQ(movie->naturalFieldDominance(), 2);
    EXPECT_EQ(movie->durations, 1); // decided once, then cached
    EXPECT_EQ(movie->fieldReads, 1);
    EXPECT_EQ(movie->analyses, 1);

    // The analysis's exception is swallowed: undecided becomes progressive.
    movie = new CountingMovieInstance(fileURL(path), true, 5);
    movie->analysisThrows = true;
    EXPECT_EQ(movie->naturalFieldDominance(), 1);

    // The rate step's exception reaches the caller and leaves nothing cached.
    movie = new CountingMovieInstance(fileURL(path), true, 5);
    movie->durationThrows = true;
    EXPECT_NE(thrown([&] { movie->naturalFieldDominance(); }), "no exception");
    movie->durationThrows = false;
    movie->analysisAnswer = 3;
    EXPECT_EQ(movie->naturalFieldDominance(), 3);
    EXPECT_EQ(movie->durations, 2);
}
