/*
 * Checks movie sound extraction against ffmpeg's own decoding, against expected signal levels, and
 * against itself after seeks. A small owning wrapper opens a fixture clip and a session on it; a
 * test then sets an output format, may seek, and pulls big-endian PCM as byte strings. The format
 * has to come first, because the wrapper derives its buffer sizes and its seek time scale from the
 * format it last asked for. Whole strings are compared where the output must be exact, samples or
 * levels where decoding and resampling leave room for small differences.
 */
#include "platform/movies/MovieAudioExtraction.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tessik::testing;

namespace {

// Owns one movie and the extraction session on it; copying is deleted because two owners would
// each end the session and dispose of the movie. Until setFormat has run the format is all zero,
// so fill would offer an empty buffer and seek would send a time scale of 0.
struct Extraction {
    Movie movie = nullptr;
    MovieAudioExtractionRef session = nullptr;
    AudioStreamBasicDescription format{};

    explicit Extraction(const std::string &name) {
        FSSpec spec{};
        SInt16 file = -1;
        // EXPECT is used here because gtest's ASSERT macros return a void expression, which a
        // constructor cannot do.
        EXPECT_EQ(FSSpecMakeFromPath(movieFixture(name).c_str(), &spec), noErr);
        EXPECT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
        EXPECT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, newMovieActive, nullptr), noErr);
        // The file is closed before any sound is read, so the movie has to reach its data without
        // this reference number.
        CloseMovieFile(file);
        EXPECT_EQ(MovieAudioExtractionBegin(movie, 0, &session), noErr);
    }
    Extraction(const Extraction &) = delete;
    Extraction &operator=(const Extraction &) = delete;
    ~Extraction() {
        // The session was begun on the movie, so it ends before the movie is disposed of.
        MovieAudioExtractionEnd(session);
        DisposeMovie(movie);
    }

    // The depth is rounded up to whole bytes: 20 bits take (20 + 7) / 8 = 3 bytes, and six 16-bit
    // channels make frames of 12 bytes. The format is stored even when the session refuses it, so
    // callers assert the result before going on to fill or seek. A tag of 0 sends no layout.
    OSStatus setFormat(double rate, UInt32 channels, UInt32 bits, bool isFloat, AudioChannelLayoutTag tag = 0) {
        const UInt32 bytes = (bits + 7) / 8;
        format = AudioStreamBasicDescription{rate,
                                             kAudioFormatLinearPCM,
                                             kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked |
                                                 (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger),
                                             channels * bytes,
                                             1,
                                             channels * bytes,
                                             channels,
                                             bits,
                                             0};
        OSStatus status = MovieAudioExtractionSetProperty(
            session, kKestoPropertyClass_MovieAudioExtraction_Audio,
            kKestoMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format);
        // The layout goes second because it has to fit the channel count already set; a
        // six-channel layout on a stereo format is refused, as a later test checks.
        if (status == noErr && tag != 0) {
            AudioChannelLayout layout{};
            layout.mChannelLayoutTag = tag;
            status = MovieAudioExtractionSetProperty(session, kKestoPropertyClass_MovieAudioExtraction_Audio,
                                                     kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout,
                                                     sizeof layout, &layout);
        }
        return status;
    }

    // The time record holds the value in its first 8 bytes and the scale from byte 8, both in host
    // order, with the rest left zero. Taking the output rate as the scale makes the value a plain
    // frame count, so frame 24000 at 48000 is half a second.
    OSStatus seek(int64_t frame) {
        unsigned char time[16] = {};
        const auto scale = TimeScale(format.mSampleRate);
        std::memcpy(time, &frame, sizeof frame);
        std::memcpy(time + 8, &scale, sizeof scale);
        return MovieAudioExtractionSetProperty(session, kKestoPropertyClass_MovieAudioExtraction_Movie,
                                               kKestoMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof time,
                                               time);
    }

    // Frames delivered by one fill of up to count frames.
    std::string fill(UInt32 count, UInt32 *flags = nullptr) {
        std::string bytes(size_t(count) * format.mBytesPerFrame, '\0');
        AudioBufferList list{1, {{format.mChannelsPerFrame, UInt32(bytes.size()), bytes.data()}}};
        // Goes in as the room in the buffer and comes back as the frames delivered, which may be
        // fewer at the end of the movie; the string is cut to match, so an empty result means
        // nothing was left.
        UInt32 frames = count;
        EXPECT_EQ(MovieAudioExtractionFillBuffer(session, &frames, &list, flags), noErr);
        bytes.resize(size_t(frames) * format.mBytesPerFrame);
        return bytes;
    }
};

// The index counts single samples, not frames, so channel c of stereo frame f is at 2 * f + c. The
// bytes go through uint8_t so that a low byte of 0x80 or more is not sign-extended over the high
// one: FF FE gives 0xFFFE, which is -2.
int16_t sampleAt(const std::string &bytes, size_t index) {
    return int16_t(uint8_t(bytes[2 * index]) << 8 | uint8_t(bytes[2 * index + 1]));
}

// The root mean square of one channel of 16-bit interleaved frames.
double level(const std::string &bytes, UInt32 channels, UInt32 channel, size_t first, size_t count) {
    // Samples are scaled so that full scale is 1.0. The caller makes sure that first + count
    // frames are present and that count is not 0.
    double sum = 0.0;
    for (size_t frame = first; frame < first + count; ++frame) {
        const double value = sampleAt(bytes, frame * channels + channel) / 32768.0;
        sum += value * value;
    }
    return std::sqrt(sum / double(count));
}

TEST(MovieAudioExtraction, TwosComesOutBitExactInTwoFills) {
    const std::string path = movieFixture("noise.mov");
    const std::string raw = path + ".s16be";
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -f s16be '" + raw + "'"), 0);
    const std::string expected = readAll(raw);
    Extraction extraction("noise.mov");
    ASSERT_EQ(extraction.setFormat(48000, 2, 16, false), noErr);
    UInt32 flags = 0;
    // The movie must hold more than 150000 frames, or this fill would already reach the end and
    // report completion, and no more than 300000 for the second fill to finish it.
    std::string got = extraction.fill(150000, &flags);
    EXPECT_EQ(flags, 0u);
    got += extraction.fill(150000, &flags);
    EXPECT_EQ(flags, UInt32(kMovieAudioExtractionComplete));
    ASSERT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which run to
    // hundreds of kilobytes.
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(extraction.fill(10).empty());
}

TEST(MovieAudioExtraction, AacToneMeetsItsOnsetAtTheOutputRate) {
    Extraction extraction("tone.mov");
    ASSERT_EQ(extraction.setFormat(48000, 2, 16, false), noErr);
    const std::string got = extraction.fill(200000);
    // Two seconds at 48000 in 4-byte stereo frames; the fill asks for more, so this also checks
    // that the sound stops at its end.
    ASSERT_EQ(got.size() / 4, 96000u);
    // The tone's onset within a millisecond of half a second.
    size_t onset = 0;
    // Only the left channel is scanned, and 300 of 32768 is just under one percent of full scale.
    // The bound keeps a silent result from reading past the end and leaves onset at 96000, which
    // the check below rejects.
    while (onset < 96000 && std::abs(sampleAt(got, onset * 2)) < 300) {
        ++onset;
    }
    EXPECT_NEAR(double(onset), 24000.0, 48.0);
    // Works out to 0.25. It is measured from frame 48000 to 71999, well after the onset, while the
    // silence is measured from 1000 to 20999, which ends well before frame 24000.
    const double expected = 0.5 / std::sqrt(2.0) / std::sqrt(2.0);
    for (UInt32 channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(level(got, 2, channel, 48000, 24000), expected, 0.01);
        EXPECT_LT(level(got, 2, channel, 1000, 20000), 0.001);
    }
}

TEST(MovieAudioExtraction, GroupMembersKeepToTheirOwnChannelsOfFivePointOne) {
    Extraction extraction("group.mov");
    ASSERT_EQ(extraction.setFormat(48000, 6, 16, false, kAudioChannelLayoutTag_MPEG_5_1_A), noErr);
    const std::string got = extraction.fill(48000);
    ASSERT_EQ(got.size(), 48000u * 12);
    // L R C LFE Ls Rs: the pair, the mono channel, nothing, the rear pair.
    const bool sounding[] = {true, true, true, false, true, true};
    for (UInt32 channel = 0; channel < 6; ++channel) {
        const double rms = level(got, 6, channel, 0, 48000);
        // Presence is tested both ways, so sound leaking into the LFE channel fails just as a
        // missing channel does. The 0.05 limit says nothing about the exact gain.
        EXPECT_EQ(rms > 0.05, sounding[channel]) << "channel " << channel << " level " << rms;
    }
}

TEST(MovieAudioExtraction, SeeksGiveWhatReadingThroughGives) {
    struct Case {
        const char *name;
        std::vector<int64_t> starts;
    };
    // The starts are out of order so that one session seeks both backward and forward. Each start
    // plus the 3000 frames read stays within the 96000 of the reference, the furthest being 90001
    // + 3000 = 93001.
    const std::vector<int64_t> starts{70001, 13, 24007, 47999};
    // In the program stream, some in its first second, which is read from
    // the first byte, and some later, which the demuxer seeks.
    for (const Case &each :
         {Case{"noise.mov", starts}, Case{"tone.mov", starts}, Case{"tone.mpg", {90001, 13, 60000, 10000}}}) {
        Extraction through(each.name);
        ASSERT_EQ(through.setFormat(48000, 2, 16, false), noErr);
        const std::string all = through.fill(96000);
        Extraction seeking(each.name);
        ASSERT_EQ(seeking.setFormat(48000, 2, 16, false), noErr);
        for (const int64_t start : each.starts) {
            ASSERT_EQ(seeking.seek(start), noErr);
            const std::string part = seeking.fill(3000);
            ASSERT_EQ(part.size(), 3000u * 4);
            int worst = 0;
            for (size_t index = 0; index < 6000; ++index) {
                // A frame is two samples, so frame start begins at sample start * 2 of the
                // reference. Only the largest difference is kept, which gives one failure message
                // per seek instead of thousands.
                worst = std::max(worst, std::abs(sampleAt(part, index) - sampleAt(all, size_t(start) * 2 + index)));
            }
            // A restarted decoder may round a least step apart, and the
            // resampler can make that two.
            EXPECT_LE(worst, 2) << each.name << " from " << start;
        }
    }
}

TEST(MovieAudioExtraction, MuxedMPEGGivesItsFirstSoundStreamWhereTheContainerPlacesIt) {
    const std::string path = movieFixture("tone.mpg");
    const std::string raw = path + ".s16be";
    // ffmpeg gets no rate or channel options, so the raw file keeps the stream's own; the 44100
    // mono format asked for below has to match it for the bytes to line up.
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a:0 -f s16be '" + raw + "'"), 0);
    const std::string decoded = readAll(raw);
    // The sound starts after the container does, and its first frames are
    // silence until then.
    const auto soundStart = probe(path, "-select_streams a:0 -show_entries stream=start_time");
    const auto containerStart = probe(path, "-show_entries format=start_time");
    ASSERT_EQ(soundStart.size(), 1u);
    ASSERT_EQ(containerStart.size(), 1u);
    // Rounded to whole frames first and then doubled for 2-byte mono samples, so the offset cannot
    // split a sample. A sound starting 0.1 s after the container would give 4410 frames, or 8820
    // bytes.
    const auto silent =
        size_t(std::llround((std::stod(soundStart[0][0]) - std::stod(containerStart[0][0])) * 44100.0) * 2);
    // With no gap the silence check would compare nothing and the placement would go untested.
    ASSERT_GT(silent, 0u);
    Extraction extraction("tone.mpg");
    ASSERT_EQ(extraction.setFormat(44100, 1, 16, false), noErr);
    const std::string got = extraction.fill(200000);
    ASSERT_GE(got.size(), silent + decoded.size());
    EXPECT_TRUE(got.compare(0, silent, std::string(silent, '\0')) == 0);
    EXPECT_TRUE(got.compare(silent, decoded.size(), decoded) == 0);
}

TEST(MovieAudioExtraction, OutputDepthsAndFloatsRoundTheSameSamples) {
    Extraction reference("noise.mov");
    ASSERT_EQ(reference.setFormat(48000, 2, 16, false), noErr);
    const std::string sixteen = reference.fill(1000);
    struct Case {
        UInt32 bits;
        bool isFloat;
    };
    for (const Case &each :
         {Case{8, false}, Case{24, false}, Case{20, false}, Case{32, false}, Case{32, true}, Case{64, true}}) {
        Extraction extraction("noise.mov");
        ASSERT_EQ(extraction.setFormat(48000, 2, each.bits, each.isFloat), noErr);
        const std::string got = extraction.fill(1000);
        const size_t bytes = (each.bits + 7) / 8;
        ASSERT_EQ(got.size(), 2000 * bytes);
        for (size_t index = 0; index < 2000; ++index) {
            const unsigned char *at = reinterpret_cast<const unsigned char *>(got.data()) + index * bytes;
            uint64_t word = 0;
            for (size_t byte = 0; byte < bytes; ++byte) {
                // Builds the big-endian sample in the low bytes of the word, whatever its width.
                word = word << 8 | at[byte];
            }
            double value = 0.0;
            if (each.isFloat && bytes == 4) {
                float narrow;
                const auto bits32 = uint32_t(word);
                std::memcpy(&narrow, &bits32, sizeof narrow);
                value = narrow;
            } else if (each.isFloat) {
                std::memcpy(&value, &word, sizeof value);
            } else {
                // Moves the sample's sign bit up to bit 63 and shifts back down to extend it: the
                // three bytes 80 00 00 become -8388608, which divided by 2^23 is -1. The divisor
                // follows the container and not the depth, so a 20-bit sample must sit in the top
                // bits of its three bytes.
                value =
                    double(int64_t(word << (64 - 8 * bytes)) >> (64 - 8 * bytes)) / std::ldexp(1.0, 8 * int(bytes) - 1);
            }
            // Fewer than 16 bits round half to even and clip.
            const double full = std::ldexp(1.0, int(each.bits) - 1);
            // At 8 bits full is 128, so a sample of 384 becomes 1.5 and rounds to 2, while 32767
            // rounds to 128 and is clipped to 127. Deeper formats hold each 16-bit value exactly,
            // which is why the comparison needs no tolerance.
            const double expected =
                each.isFloat
                    ? sampleAt(sixteen, index) / 32768.0
                    : std::clamp(std::nearbyint(sampleAt(sixteen, index) * full / 32768.0), -full, full - 1) / full;
            ASSERT_EQ(value, expected) << each.bits << " bits, sample " << index;
        }
    }
}

TEST(MovieAudioExtraction, RefusesFormatsItCannotDeliver) {
    Extraction extraction("noise.mov");
    const AudioStreamBasicDescription good{
        48000, kAudioFormatLinearPCM, kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger, 4, 1, 4, 2, 16, 0};
    // Each call changes a fresh copy of the good format, so a refusal comes from that one change.
    // The unchanged copy is tried first to show that the base is accepted.
    auto with = [&](auto change) {
        AudioStreamBasicDescription format = good;
        change(format);
        return MovieAudioExtractionSetProperty(extraction.session, kKestoPropertyClass_MovieAudioExtraction_Audio,
                                               kKestoMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                               sizeof format, &format);
    };
    EXPECT_EQ(with([](auto &) {}), noErr);
    EXPECT_EQ(with([](auto &f) { f.mFormatFlags &= ~kAudioFormatFlagIsBigEndian; }), paramErr);
    EXPECT_EQ(with([](auto &f) { f.mFormatFlags = kAudioFormatFlagIsBigEndian; }), paramErr);
    EXPECT_EQ(with([](auto &f) { f.mFormatID = 0x61616320; }), paramErr);
    EXPECT_EQ(with([](auto &f) { f.mBitsPerChannel = 7; }), paramErr);
    EXPECT_EQ(with([](auto &f) { f.mFormatFlags |= kAudioFormatFlagIsFloat; }), paramErr);
    // Two 16-bit channels need 4 bytes, so 6 contradicts the other fields.
    EXPECT_EQ(with([](auto &f) { f.mBytesPerFrame = 6; }), paramErr);
    EXPECT_EQ(with([](auto &f) { f.mSampleRate = 0; }), paramErr);
    // Six channels are asked for while the format last accepted has two.
    AudioChannelLayout surround{};
    surround.mChannelLayoutTag = kAudioChannelLayoutTag_MPEG_5_1_A;
    EXPECT_EQ(MovieAudioExtractionSetProperty(extraction.session, kKestoPropertyClass_MovieAudioExtraction_Audio,
                                              kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout,
                                              sizeof surround, &surround),
              paramErr);
    // An unknown property must be told apart from a bad value for a known one, hence the different
    // error.
    EXPECT_EQ(MovieAudioExtractionSetProperty(extraction.session, kKestoPropertyClass_MovieAudioExtraction_Movie,
                                              0x61616161, sizeof surround, &surround),
              kKestoPropertyNotSupportedErr);
}

TEST(MovieAudioExtraction, MovieWithoutSoundIsSilentForItsDuration) {
    Extraction extraction("video.mov");
    ASSERT_EQ(extraction.setFormat(48000, 2, 16, false), noErr);
    const std::string got = extraction.fill(100000);
    // One second of 4-byte frames although 100000 were asked for: the movie's duration ends the
    // silence, not the size of the buffer.
    EXPECT_EQ(got.size(), 48000u * 4);
    EXPECT_EQ(got, std::string(got.size(), '\0'));
}

} // namespace
