/*
 * Exercises AudioFormatGetProperty for channel layouts: tags and bitmaps are expanded into channel
 * descriptions, channels are counted from each of the three layout forms, and wrong sizes or
 * properties are refused. The expansion tests go through expand, which offers a buffer with ample
 * room, and read the result back with labels; the size test calls the property function directly
 * with buffers that are too small.
 */
#include "platform/audio/AudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Room for 40 descriptions.
struct LayoutBuffer {
    AudioChannelLayout layout;
    // The layout itself has room for one description, so 39 more make 40.
    AudioChannelDescription more[39];
};

std::vector<AudioChannelLabel> labels(const AudioChannelLayout &layout) {
    std::vector<AudioChannelLabel> found;
    for (UInt32 i = 0; i < layout.mNumberChannelDescriptions; ++i) {
        found.push_back(layout.mChannelDescriptions[i].mChannelLabel);
    }
    return found;
}

OSStatus expand(AudioFormatPropertyID property, UInt32 specifier, LayoutBuffer &out, UInt32 &size) {
    // Goes in as the room available and comes back as the number of bytes the layout takes.
    size = sizeof out;
    return AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, &out);
}

} // namespace

TEST(AudioFormat, LayoutsForTags) {
    struct Case {
        AudioChannelLayoutTag tag;
        std::vector<AudioChannelLabel> labels;
    };
    // The low 16 bits of a tag hold its channel count, so DiscreteInOrder with 3 gives three
    // labels counting up from 0x10000, and with no count it gives an empty layout.
    const Case cases[] = {
        {kAudioChannelLayoutTag_Mono, {42}},
        {kAudioChannelLayoutTag_Stereo, {1, 2}},
        {kAudioChannelLayoutTag_MPEG_3_0_A, {1, 2, 3}},
        {kAudioChannelLayoutTag_MPEG_4_0_A, {1, 2, 3, 9}},
        {kAudioChannelLayoutTag_MPEG_5_0_A, {1, 2, 3, 5, 6}},
        {kAudioChannelLayoutTag_MPEG_5_1_A, {1, 2, 3, 4, 5, 6}},
        {kAudioChannelLayoutTag_DiscreteInOrder | 3, {0x10000, 0x10001, 0x10002}},
        {kAudioChannelLayoutTag_DiscreteInOrder, {}},
    };
    for (const Case &c : cases) {
        LayoutBuffer out{};
        UInt32 size = 0;
        ASSERT_EQ(expand(kAudioFormatProperty_ChannelLayoutForTag, c.tag, out, size), noErr) << c.tag;
        EXPECT_EQ(out.layout.mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
        EXPECT_EQ(labels(out.layout), c.labels) << c.tag;
        // A 12-byte header and 20 bytes for each description: stereo takes 52 bytes, the empty
        // layout 12.
        EXPECT_EQ(size, 12 + 20 * c.labels.size());
    }
    LayoutBuffer out{};
    UInt32 size = 0;
    EXPECT_EQ(expand(kAudioFormatProperty_ChannelLayoutForTag, 99u << 16 | 2, out, size),
              kAudioFormatUnknownFormatError);
}

TEST(AudioFormat, LayoutsForBitmaps) {
    LayoutBuffer out{};
    UInt32 size = 0;
    ASSERT_EQ(expand(kAudioFormatProperty_ChannelLayoutForBitmap, 0x80000005u, out, size), noErr);
    // Bit n stands for label n + 1: bits 0, 2 and 31 are set in 0x80000005, giving 1, 3 and 32.
    EXPECT_EQ(labels(out.layout), (std::vector<AudioChannelLabel>{1, 3, 32}));
    EXPECT_EQ(out.layout.mChannelBitmap, 0u);
}

TEST(AudioFormat, ChannelCounts) {
    struct Case {
        AudioChannelLayoutTag tag;
        UInt32 bitmap;
        UInt32 descriptions;
        UInt32 channels;
    };
    // One case for each source of the count: the tag's own low bits (6), the set bits of the
    // bitmap (0xF0 has 4), and the number of descriptions (1).
    for (const Case &c :
         {Case{kAudioChannelLayoutTag_MPEG_5_1_A, 0, 0, 6}, Case{kAudioChannelLayoutTag_UseChannelBitmap, 0xF0, 0, 4},
          Case{kAudioChannelLayoutTag_UseChannelDescriptions, 0, 1, 1}}) {
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = c.tag;
        layout.mChannelBitmap = c.bitmap;
        layout.mNumberChannelDescriptions = c.descriptions;
        UInt32 channels = 0;
        UInt32 size = sizeof channels;
        ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, sizeof layout, &layout, &size,
                                         &channels),
                  noErr);
        EXPECT_EQ(channels, c.channels);
    }
}

TEST(AudioFormat, SizesAreChecked) {
    AudioChannelLayout layout{};
    layout.mNumberChannelDescriptions = 2; // two descriptions claimed, room for one
    UInt32 channels = 0;
    UInt32 size = sizeof channels;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, sizeof layout, &layout, &size,
                                     &channels),
              kAudioFormatBadSpecifierSizeError);
    const UInt32 tag = kAudioChannelLayoutTag_Stereo;
    AudioChannelLayout tooSmall{};
    // Stereo needs 12 + 2 * 20 = 52 bytes, while this layout has 32.
    size = sizeof tooSmall; // room for one description
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForTag, sizeof tag, &tag, &size, &tooSmall),
              kAudioFormatBadPropertySizeError);
    // The refused call leaves the size as it was.
    EXPECT_EQ(size, sizeof tooSmall);
    // Two bytes cannot hold the four-byte tag. The output is still too small as well, so this also
    // expects the specifier error to win over the output size error.
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForTag, 2, &tag, &size, &tooSmall),
              kAudioFormatBadSpecifierSizeError);
    EXPECT_EQ(AudioFormatGetProperty(0x78787878, sizeof tag, &tag, &size, &tooSmall),
              kAudioFormatUnsupportedPropertyError);
}
