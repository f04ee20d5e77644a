/*
 * Checks the ways to build a CAudioChannelLayout: from a channel count, a sound description, a
 * layout tag, or another layout in tag, bitmap or description form. Each test compares the byte
 * size, the labels or both, with labels() turning the descriptions into a vector that gtest can
 * compare and print. Failures are checked through the error code and message of the exception.
 */
#include "tessik/audio/CAudioChannelLayout.h"

#include "tessik/audio/CAudioSampleInfo.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using tessik::testing::thrown;

using tessik::CAudioChannelLayout;
using LayoutRef = tessik::CSharedObjectRef<CAudioChannelLayout>;

namespace {

// The descriptions run on past the one element that the structure declares, so
// mNumberChannelDescriptions must agree with the memory allocated.
std::vector<AudioChannelLabel> labels(const CAudioChannelLayout &layout) {
    std::vector<AudioChannelLabel> found;
    for (UInt32 i = 0; i < layout.m_layout->mNumberChannelDescriptions; ++i) {
        found.push_back(layout.m_layout->mChannelDescriptions[i].mChannelLabel);
    }
    return found;
}

// Owns a sound description handle for the length of a test and disposes of it at the end. Without
// a layout argument the description stores none. A copy would dispose of the same handle again, so
// keep to one object per handle.
struct SoundDescriptionFixture {
    explicit SoundDescriptionFixture(int channels, const AudioChannelLayout *layout = nullptr, ByteCount size = 0) {
        const AudioStreamBasicDescription asbd = tessik::CAudioSampleInfo(48000, channels, 16, 48000, false).toASBD();
        // EXPECT_EQ does not stop the test: if creation fails, the failure is recorded and the
        // test carries on with the handle as it stands.
        EXPECT_EQ(KestoSoundDescriptionCreate(&asbd, layout, size, nullptr, 0,
                                              kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &handle),
                  noErr);
    }
    ~SoundDescriptionFixture() { DisposeHandle(reinterpret_cast<Handle>(handle)); }
    SoundDescriptionHandle handle = nullptr;
};

} // namespace

TEST(CAudioChannelLayout, EmptyDescriptionLayouts) {
    const LayoutRef two = new CAudioChannelLayout(2);
    // The structure itself takes 32 bytes, one description included, and each channel adds 20: 32
    // + 2 * 20 = 72. Zero channels leave the bare 32.
    EXPECT_EQ(two->m_size, 72u);
    EXPECT_EQ(two->m_layout->mChannelLayoutTag, 0u);
    EXPECT_EQ(two->m_layout->mChannelBitmap, 0u);
    EXPECT_EQ(labels(*two), (std::vector<AudioChannelLabel>{0xFFFFFFFF, 0xFFFFFFFF}));
    for (int i = 0; i < 2; ++i) {
        const AudioChannelDescription &d = two->m_layout->mChannelDescriptions[i];
        EXPECT_EQ(d.mChannelFlags, 0u);
        EXPECT_EQ(d.mCoordinates[0], 0.0f);
        EXPECT_EQ(d.mCoordinates[2], 0.0f);
    }
    EXPECT_EQ(LayoutRef(new CAudioChannelLayout(0u))->m_size, 32u);
    EXPECT_EQ(thrown([] { CAudioChannelLayout tooMany(70000); }), "0x01000000 too many channels for a layout: 70000");
}

TEST(CAudioChannelLayout, FromSoundDescriptions) {
    struct Case {
        int channels;
        AudioChannelLayoutTag tag;
    };
    // Without a stored layout: stereo for two channels or more, else mono.
    for (const Case &c : {Case{1, kAudioChannelLayoutTag_Mono}, Case{2, kAudioChannelLayoutTag_Stereo},
                          Case{6, kAudioChannelLayoutTag_Stereo}}) {
        const SoundDescriptionFixture description(c.channels);
        const LayoutRef layout = new CAudioChannelLayout(description.handle);
        EXPECT_EQ(layout->m_size, 32u);
        EXPECT_EQ(layout->m_layout->mChannelLayoutTag, c.tag) << c.channels;
        EXPECT_EQ(layout->m_layout->mNumberChannelDescriptions, 0u);
    }
    // A stored layout comes back with its own size.
    const LayoutRef stored = CAudioChannelLayout::CreateFromLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    // The size passed is the 12 bytes before the descriptions plus 6 * 20, which makes 132. The
    // object in stored is larger, 152 by the formula in FromTags, so the check on m_size shows
    // that the size read back is the one stored in the description.
    const SoundDescriptionFixture description(6, stored->m_layout, 12 + 6 * 20);
    const LayoutRef read = new CAudioChannelLayout(description.handle);
    EXPECT_EQ(read->m_size, 12u + 6 * 20);
    EXPECT_EQ(labels(*read), labels(*stored));
    // The cast selects the constructor that takes a handle.
    EXPECT_EQ(thrown([] { CAudioChannelLayout none(static_cast<SoundDescriptionHandle>(nullptr)); }),
              "0x02000000 Error: description is null!");
}

TEST(CAudioChannelLayout, FromTags) {
    const LayoutRef surround = CAudioChannelLayout::CreateFromLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    EXPECT_EQ(surround->m_size, 6u * 20 + 32);
    EXPECT_EQ(labels(*surround), (std::vector<AudioChannelLabel>{1, 2, 3, 4, 5, 6}));
    // The low 16 bits of a tag hold the channel count, so "| 2" asks for two discrete channels,
    // whose labels count up from 0x10000.
    const LayoutRef discrete = CAudioChannelLayout::CreateFromLayoutTag(kAudioChannelLayoutTag_DiscreteInOrder | 2);
    EXPECT_EQ(labels(*discrete), (std::vector<AudioChannelLabel>{0x10000, 0x10001}));
    // Caught by hand because the error code and the message are compared separately; ADD_FAILURE
    // reports the case where nothing is thrown.
    try {
        CAudioChannelLayout::CreateFromLayoutTag(99u << 16 | 2);
        ADD_FAILURE() << "no exception";
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getError(), kAudioFormatUnknownFormatError);
        EXPECT_EQ(std::string(e.getMessage()),
                  "error: AudioFormatGetProperty failed: " + std::to_string(int(kAudioFormatUnknownFormatError)));
    }
}

TEST(CAudioChannelLayout, WithDescriptionsFromAnyLayout) {
    AudioChannelLayout byTag{};
    byTag.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    // The temporary reference lives until the end of the full expression, and labels() returns its
    // own vector, so nothing dangles in the comparison.
    EXPECT_EQ(labels(*LayoutRef(CAudioChannelLayout::CreateWithDescriptionsFrom(byTag))),
              (std::vector<AudioChannelLabel>{1, 2}));

    AudioChannelLayout byBitmap{};
    byBitmap.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    // Bits 0 and 3 are set, and bit n stands for label n + 1, which gives the labels 1 and 4.
    byBitmap.mChannelBitmap = 0x9;
    EXPECT_EQ(labels(*LayoutRef(CAudioChannelLayout::CreateWithDescriptionsFrom(byBitmap))),
              (std::vector<AudioChannelLabel>{1, 4}));

    // A one-description layout occupies only its own 32 bytes; copying it
    // reads no further (the sanitizer build checks that).
    auto *single = new AudioChannelLayout{};
    single->mNumberChannelDescriptions = 1;
    single->mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Center;
    const LayoutRef copied = CAudioChannelLayout::CreateWithDescriptionsFrom(*single);
    // The source is deleted before the checks, so they pass only if the copy holds its own
    // descriptions. Its size is 32 + 20 = 52.
    delete single;
    EXPECT_EQ(copied->m_size, 52u);
    EXPECT_EQ(labels(*copied), (std::vector<AudioChannelLabel>{3}));
}
