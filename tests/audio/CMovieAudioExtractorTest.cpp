/*
 * Reads movie sound through the extractor and compares it with what ffmpeg decodes from the same
 * fixture, or with silence where the movie has no sound. The frame count passed to getSamples goes
 * both ways: it carries the request in and the delivered count out, so the tests set it anew
 * before a read. Counters in the movie platform's testing interface show how often the extractor
 * filled its read-ahead chunk and how often it had to seek. The remaining tests cover the choice
 * of format, the rate used for a second of sound, and refused requests.
 */
#include "tessik/audio/CMovieAudioExtractor.h"

#include "platform/movies/MoviesTesting.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using tessik::testing::expectException;

using tessik::testing::thrown;

using namespace tessik;
using namespace tessik::testing;
using platform::movies::testing::audioExtractionFills;
using platform::movies::testing::audioExtractionSeeks;

namespace {

CURLRef fileURL(const std::string &path) {
    return CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

const CAudioSampleInfo kStereo16(48000, 2, 16, 48000, false);

// What the extractor's fills and seeks came to since it was made.
struct Counted {
    // The platform's counters are not tied to one extractor, so only their growth from this
    // starting point says anything about the reads under test.
    int fills = audioExtractionFills();
    int seeks = audioExtractionSeeks();
    // Moves the starting point up after comparing, so the next call covers only the reads made
    // since this one.
    void expect(int moreFills, int moreSeeks) {
        EXPECT_EQ(audioExtractionFills() - fills, moreFills);
        EXPECT_EQ(audioExtractionSeeks() - seeks, moreSeeks);
        fills = audioExtractionFills();
        seeks = audioExtractionSeeks();
    }
};

// Decodes the fixture to bare interleaved 16-bit big-endian samples, the byte order the
// extractor's integer format has too, so the two can be compared byte for byte. In stereo, frame n
// starts at byte 4 * n. The raw file lies beside the fixture, and -y lets a later run overwrite
// it.
std::string fileSamples(const std::string &name) {
    const std::string path = movieFixture(name);
    const std::string raw = path + ".s16be";
    EXPECT_EQ(runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -f s16be '" + raw + "'"), 0);
    return readAll(raw);
}

TEST(CMovieAudioExtractor, ReadsAheadByTheSecondAndSeeksOnlyOffTheRun) {
    const std::string expected = fileSamples("noise.mov");
    CMovieAudioExtractor extractor(fileURL(movieFixture("noise.mov")), kStereo16);
    EXPECT_EQ(extractor.totalFramesInMovie(), 192000);
    // Made after the extractor, so nothing its construction does is counted.
    Counted counted;
    CBufferRef buffer(new CBuffer(100000 * 4, true));
    int frames = 100000;
    // Chunks hold one second, 48000 frames. Reaching frame 100000 takes the chunks ending at
    // 48000, 96000 and 144000: three fills after a single seek. The last of them still covers the
    // next read, which ends at 140000.
    extractor.getSamples(buffer, 0, frames);
    EXPECT_EQ(frames, 100000);
    EXPECT_EQ(std::memcmp(buffer->getBufferPtr(), expected.data(), 400000), 0);
    counted.expect(3, 1);
    // On from the third chunk: no fill, no seek.
    frames = 40000;
    extractor.getSamples(buffer, 100000, frames);
    EXPECT_EQ(std::memcmp(buffer->getBufferPtr(), expected.data() + 400000, 160000), 0);
    counted.expect(0, 0);
    // Continuing where the last chunk ended reads on without a seek.
    frames = 1000;
    extractor.getSamples(buffer, 144000, frames);
    counted.expect(1, 0);
    // Anywhere else seeks once.
    frames = 1000;
    extractor.getSamples(buffer, 10, frames);
    EXPECT_EQ(std::memcmp(buffer->getBufferPtr(), expected.data() + 40, 4000), 0);
    counted.expect(1, 1);
}

TEST(CMovieAudioExtractor, CountsComeBackShortAtTheEnd) {
    CMovieAudioExtractor extractor(fileURL(movieFixture("noise.mov")), kStereo16);
    CBufferRef buffer(new CBuffer(48000 * 4, true));
    struct Case {
        long long position;
        int asked;
        int delivered;
    };
    // The delivered count is the smaller of the request and what is left of the 192000 frames, and
    // -1 asks for one second. From 191000 only 1000 remain. What is left is not clamped at zero: a
    // position of 192500 gives 192000 - 192500 = -500, so a caller cannot take the count for a
    // size unchecked.
    for (const Case &each : {Case{191000, 5000, 1000}, Case{192000, 10, 0}, Case{192500, 10, -500}, Case{0, -1, 48000},
                             Case{191990, -1, 10}}) {
        int frames = each.asked;
        extractor.getSamples(buffer, each.position, frames);
        EXPECT_EQ(frames, each.delivered) << each.position << " " << each.asked;
    }
}

TEST(CMovieAudioExtractor, MovieWithoutSoundGivesSilenceOfTheAskedSize) {
    CMovieAudioExtractor extractor(fileURL(movieFixture("video.mov")), kStereo16);
    CBufferRef buffer(new CBuffer(48000 * 4 + 8, false));
    // A pattern other than zero shows that the silence is really written, and where the writing
    // stops.
    std::memset(buffer->getModifiablePtr(), 0x55, size_t(buffer->getCapacity()));
    int frames = 5000;
    extractor.getSamples(buffer, 7, frames);
    EXPECT_EQ(frames, 5000);
    // 5000 frames of 4 bytes are 20000 bytes of silence; the byte right after them must keep the
    // pattern.
    EXPECT_EQ(std::string(buffer->getBufferPtr(), 20000), std::string(20000, '\0'));
    EXPECT_EQ(buffer->getBufferPtr()[20000], 0x55);
    frames = -1;
    extractor.getSamples(buffer, 0, frames);
    EXPECT_EQ(frames, 48000);
}

TEST(CMovieAudioExtractor, FormatNotValidTakesTheFirstSoundTrack) {
    struct Case {
        const char *name;
        double rate;
        int channels;
    };
    for (const Case &each : {Case{"noise.mov", 48000, 2}, Case{"tone.mov", 44100, 1}}) {
        // A default-made format is not valid, which tells the extractor to take rate, channels and
        // depth from the movie.
        CMovieAudioExtractor extractor(fileURL(movieFixture(each.name)), CAudioSampleInfo());
        const CAudioSampleInfo format = extractor.getSampleInfo();
        EXPECT_TRUE(format.m_valid);
        EXPECT_EQ(format.m_sampleRate, each.rate);
        EXPECT_EQ(format.m_integerRate, unsigned(each.rate));
        EXPECT_EQ(format.m_channels, each.channels);
        EXPECT_EQ(format.m_bitsPerChannel, 16);
        EXPECT_FALSE(format.m_isFloat);
    }
}

TEST(CMovieAudioExtractor, MuxedMPEGSoundComesThroughWithoutATrackFormat) {
    const CURLRef url = fileURL(movieFixture("tone.mpg"));
    CMovieAudioExtractor extractor(url, kStereo16);
    CBufferRef buffer(new CBuffer(48000 * 4, false));
    int frames = 48000;
    extractor.getSamples(buffer, 48000, frames);
    EXPECT_EQ(frames, 48000);
    // Silence would also come back with the full count, so only bytes other than zero prove that
    // sound was decoded.
    EXPECT_NE(std::string(buffer->getBufferPtr(), 48000 * 4), std::string(48000 * 4, '\0'));
    // A muxed track has no sound description to take a format from.
    expectException([&] { CMovieAudioExtractor(url, CAudioSampleInfo()); }, kinds::kParam,
                    "CMovieAudioExtractor::CMovieAudioExtractor could not get ASBD for track");
}

TEST(CMovieAudioExtractor, IntegerRateZeroReadsByTheTruncatedRate) {
    // With an integer rate of 0, a second is counted by the sample rate cut to a whole number:
    // 8000.75 gives 8000 frames, which at 2 bytes each fill the buffer exactly.
    CMovieAudioExtractor extractor(fileURL(movieFixture("noise.mov")), CAudioSampleInfo(8000.75, 1, 16, 0, false));
    CBufferRef buffer(new CBuffer(8000 * 2, false));
    int frames = -1;
    Counted counted;
    extractor.getSamples(buffer, 0, frames);
    EXPECT_EQ(frames, 8000);
    counted.expect(1, 1);
    // A rate of 0.5 is cut to 0, which would make a second of no frames, so the constructor
    // refuses it.
    expectException(
        [] { CMovieAudioExtractor(fileURL(movieFixture("noise.mov")), CAudioSampleInfo(0.5, 1, 16, 0, false)); },
        kinds::kParam, "bad sample rate for audio extraction");
}

TEST(CMovieAudioExtractor, RefusesBadRequestsBeforeCopying) {
    CMovieAudioExtractor extractor(fileURL(movieFixture("noise.mov")), kStereo16);
    // One byte short of the 4000 * 4 = 16000 bytes that the first request needs.
    CBufferRef buffer(new CBuffer(4000 * 4 - 1, false));
    std::memset(buffer->getModifiablePtr(), 0x55, size_t(buffer->getCapacity()));
    int frames = 4000;
    expectException([&] { extractor.getSamples(buffer, 0, frames); }, kinds::kParam,
                    "Buffer too small for requested frame count");
    // Only -1 has a special meaning; other negative counts are errors.
    frames = -2;
    expectException([&] { extractor.getSamples(buffer, 0, frames); }, kinds::kParam, "negative frame count -2");
    // Neither refused call may have touched the buffer, so the whole pattern is still there.
    EXPECT_EQ(std::string(buffer->getBufferPtr(), size_t(buffer->getCapacity())),
              std::string(size_t(buffer->getCapacity()), '\x55'));
}

TEST(CMovieAudioExtractor, ExtractionRefusingTheFormatThrowsItsStatusOnce) {
    // Seven bits is no depth the extraction delivers.
    CMovieAudioExtractor extractor(fileURL(movieFixture("noise.mov")), CAudioSampleInfo(48000, 2, 7, 48000, false));
    CBufferRef buffer(new CBuffer(48000 * 2, false));
    int frames = 10;
    // The constructor accepts the format; the refusal shows up only at the first read, which
    // begins the extraction and sets the format on it.
    expectException([&] { extractor.getSamples(buffer, 0, frames); }, kinds::kParam, -50,
                    "error: Error from MovieAudioExtractionSetProperty: -50");
    // The extraction stays begun; the format is not set again.
    frames = 10;
    extractor.getSamples(buffer, 0, frames);
    EXPECT_EQ(frames, 10);
}

TEST(CMovieAudioExtractor, MissingMovieThrowsFromTheMovieInstance) {
    // Only the fact that the constructor throws is checked; the message is left open.
    EXPECT_NE(thrown([] { CMovieAudioExtractor(fileURL("/nonexistent/movie.mov"), kStereo16); }), "no exception");
}

} // namespace
