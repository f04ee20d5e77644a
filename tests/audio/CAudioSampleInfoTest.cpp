/*
 * Checks how a sample format built from rate, channel count, bit depth, integer rate and float
 * flag turns into the forms other code takes: a channel layout tag, a line of text, a stream
 * description and a sound description. Tables of cases drive the layout, parsing and stream
 * checks. The text form is tried both ways, written out and parsed back. Refusals are pinned by
 * the exception's kind word and message, and for a failed change also by the state the object is
 * left in.
 */
#include "tessik/audio/CAudioSampleInfo.h"

#include "platform/movies/MoviesTesting.h"
#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using tessik::testing::thrown;

using tessik::CAudioSampleInfo;
using tessik::CSTR;

namespace {

std::string text(const CAudioSampleInfo &info) { return info.toString()->getUTF8Ptr(); }

} // namespace

TEST(CAudioSampleInfo, DefaultLayoutsByChannelCount) {
    // The low 16 bits of a tag hold its channel count, so 0x00650002 is a two-channel layout.
    // Counts 0, 7 and 8 share the high half 0x0093, with the count itself placed below it.
    struct Case {
        int channels;
        uint32_t tag;
    };
    for (const Case &c :
         {Case{0, 0x00930000}, Case{1, 0x00640001}, Case{2, 0x00650002}, Case{3, 0x00710003}, Case{4, 0x00730004},
          Case{5, 0x00750005}, Case{6, 0x00790006}, Case{7, 0x00930007}, Case{8, 0x00930008}}) {
        EXPECT_EQ(CAudioSampleInfo(48000, c.channels, 16, 48000, false).channelLayout(), c.tag) << c.channels;
    }
    CAudioSampleInfo info(48000, 2, 16, 48000, false);
    // Setting a tag also resets the channel count from the tag's low half, so this stereo format
    // becomes one of six channels.
    info.setChannelLayout(0x00790006);
    EXPECT_EQ(info.m_channels, 6);
    EXPECT_EQ(info.channelLayout(), 0x00790006u);
}

TEST(CAudioSampleInfo, TextForm) {
    // The last field is the layout tag in decimal: 0x00650002 is 101 * 65536 + 2 = 6619138.
    EXPECT_EQ(text(CAudioSampleInfo(48000, 2, 16, 48000, false)), "48000.000000 2 16 48000 N 6619138");
    EXPECT_EQ(text(CAudioSampleInfo(44100, 1, 32, 44100, true)), "44100.000000 1 32 44100 Y 6553601");
    EXPECT_EQ(text(CAudioSampleInfo()), "NONE");

    struct Case {
        const char *text;
        bool valid;
        bool isFloat;
        int channels;
        uint32_t tag;
    };
    // Four fields are the least that parse. The float flag and the tag may be left off, and a
    // missing tag becomes the default for the channel count. A tag that is given stays as it
    // stands: 6619138 is a two-channel tag, yet the count beside it remains 1.
    const Case cases[] = {
        {"NONE", false, false, 0, 0},
        {"48000 2", false, false, 0, 0},
        {"48000 1 16 48000", true, false, 1, 0x00640001},
        {"48000 1 16 48000 Y", true, true, 1, 0x00640001},
        {"48000 1 16 48000 N 6619138", true, false, 1, 6619138},
        {"48000.000000 2 16 48000 N 6619138", true, false, 2, 6619138},
        {"48000 1 16 48000 N 99999999999", true, false, 1, 0x00640001}, // a tag past 32 bits is no field
    };
    for (const Case &c : cases) {
        const CAudioSampleInfo info(CSTR(c.text));
        EXPECT_EQ(bool(info.m_valid), c.valid) << c.text;
        EXPECT_EQ(bool(info.m_isFloat), c.isFloat) << c.text;
        EXPECT_EQ(info.m_channels, c.channels) << c.text;
        if (c.valid) {
            EXPECT_EQ(info.m_layoutTag, c.tag) << c.text;
            EXPECT_EQ(info.m_sampleRate, 48000.0);
            EXPECT_EQ(info.m_integerRate, 48000u);
        }
    }
    // The braces matter: with parentheses this would declare a function and construct nothing.
    EXPECT_EQ(thrown([] { CAudioSampleInfo info{tessik::CStringRef()}; }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST(CAudioSampleInfo, FloatSamplesNeedThirtyTwoBits) {
    EXPECT_EQ(thrown([] { CAudioSampleInfo(48000, 2, 16, 48000, true); }),
              "0x01000000 float samples need 32 or more bits, got 16");
    CAudioSampleInfo info(48000, 2, 16, 48000, false);
    // A refused set is not without effect: the object was valid before and is not valid
    // afterwards, until a later set succeeds.
    EXPECT_NE(thrown([&] { info.set(48000, 2, 24, 48000, true); }), "no exception");
    EXPECT_FALSE(info.m_valid);
    info.set(96000, 3, 64, 96000, true);
    EXPECT_TRUE(info.m_valid);
    EXPECT_EQ(info.channelLayout(), 0x00710003u);
}

TEST(CAudioSampleInfo, StreamDescriptions) {
    struct Case {
        int channels, bits;
        bool isFloat;
        UInt32 bytesPerFrame, flags;
    };
    // Each sample takes its bits rounded up to whole bytes: 20 bits take 3, and a stereo frame of
    // 24 bits takes 2 * 3 = 6. Flags 14 are big-endian 2 + signed integer 4 + packed 8; flags 11
    // are float 1 + big-endian 2 + packed 8.
    for (const Case &c :
         {Case{2, 24, false, 6, 14}, Case{1, 20, false, 3, 14}, Case{2, 32, true, 8, 11}, Case{2, 16, false, 4, 14}}) {
        const AudioStreamBasicDescription asbd = CAudioSampleInfo(48000, c.channels, c.bits, 48000, c.isFloat).toASBD();
        EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(asbd.mFormatFlags, c.flags);
        EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(asbd.mBytesPerPacket, c.bytesPerFrame);
        EXPECT_EQ(asbd.mFramesPerPacket, 1u);
        EXPECT_EQ(asbd.mChannelsPerFrame, UInt32(c.channels));
        EXPECT_EQ(asbd.mBitsPerChannel, UInt32(c.bits));
        EXPECT_EQ(asbd.mReserved, 0u);
    }
}

TEST(CAudioSampleInfo, SoundDescriptions) {
    // The caller owns the returned handle and has to dispose of it.
    SoundDescriptionHandle stereo = CAudioSampleInfo(44100, 2, 16, 44100, false).toSoundDescription();
    EXPECT_EQ((*stereo)->version, 0);
    EXPECT_EQ((*stereo)->numChannels, 2);
    DisposeHandle(reinterpret_cast<Handle>(stereo));
    SoundDescriptionHandle surround = CAudioSampleInfo(48000, 6, 24, 48000, false).toSoundDescription();
    EXPECT_EQ((*surround)->version, 2);
    DisposeHandle(reinterpret_cast<Handle>(surround));

    // The forced status is set back to noErr at the end, after the try block, so that it does not
    // carry over into tests run later in the same process.
    platform::movies::testing::forceRefusal(-108);
    try {
        CAudioSampleInfo(48000, 2, 16, 48000, false).toSoundDescription();
        ADD_FAILURE() << "no exception";
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getError(), -108);
        EXPECT_STREQ(e.getMessage(), "error: KestoSoundDescriptionCreate failed: -108");
    }
    platform::movies::testing::forceRefusal(noErr);
}
