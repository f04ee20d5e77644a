/*
 * Turns linear PCM stream formats into sound description handles and checks both the stored bytes
 * and what the property calls read back from them. pcm() builds a consistent format, create()
 * passes it to the creator and owns the resulting handle, and readASBD() asks for the format
 * again. Where a header is needed that the creator would not write itself, the tests first create
 * a valid description and then overwrite fields in place. A channel layout travels as an extension
 * atom behind the fixed header, so descSize, the handle size and the atom offsets have to agree
 * after each change.
 */
#include "platform/movies/SoundDescription.h"

#include "platform/movies/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fills in a packed, interleaved PCM format. The size fields are derived from channels and bits,
// so a caller that passes zero for one of them also gets a zero frame size.
AudioStreamBasicDescription pcm(Float64 rate, UInt32 channels, UInt32 bits, UInt32 flags) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = rate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = flags;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bits;
    // Bits are rounded up to whole bytes for each sample: 6 channels of 24 bits give 6 * ((24 + 7)
    // / 8) = 18 bytes. A PCM packet is one frame, which is why both sizes are the same.
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = channels * ((bits + 7) / 8);
    asbd.mFramesPerPacket = 1;
    return asbd;
}

// With 16 bits, at most two channels and a whole rate below 65536, these flags give a version 0
// 'twos' description. Other cases change one of those conditions at a time.
constexpr UInt32 kSignedBig = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;
constexpr UInt32 kFloatBig = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;

// The owned pointer is itself a Handle, a pointer to the block's master pointer, so it has to go
// back through DisposeHandle and not through delete.
struct Disposer {
    void operator()(SoundDescriptionPtr *handle) const { DisposeHandle(reinterpret_cast<Handle>(handle)); }
};
using Description = std::unique_ptr<SoundDescriptionPtr, Disposer>;

// Returns an owned description for a format that is expected to be accepted. EXPECT is used
// because ASSERT cannot leave a function that returns a value; a failure is recorded and the
// caller carries on. layoutSize counts the layout's bytes including its channel descriptions.
Description create(const AudioStreamBasicDescription &asbd, const AudioChannelLayout *layout = nullptr,
                   ByteCount layoutSize = 0) {
    SoundDescriptionHandle made = nullptr;
    EXPECT_EQ(KestoSoundDescriptionCreate(&asbd, layout, layoutSize, nullptr, 0,
                                          kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made),
              noErr);
    return Description(made);
}

// Reads the stream format property and also requires the reported size to be the whole structure,
// so a partly filled answer fails here and not in a later field comparison.
AudioStreamBasicDescription readASBD(SoundDescriptionHandle description) {
    AudioStreamBasicDescription asbd{};
    ByteCount used = 0;
    EXPECT_EQ(KestoSoundDescriptionGetProperty(description, kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                               sizeof asbd, &asbd, &used),
              noErr);
    EXPECT_EQ(used, sizeof asbd);
    return asbd;
}

} // namespace

// Each format must get the lowest version able to hold it and must survive the trip back. The
// first three cases fit version 0; each later one breaks a single limit of that version and so
// moves to version 2 with 'lpcm'.
TEST(SoundDescription, TheLowestVersionThatHoldsTheFormat) {
    struct Case {
        AudioStreamBasicDescription asbd;
        SInt16 version;
        OSType format;
    };
    // Version 0 stores the rate as unsigned 16.16 fixed point, whose whole part ends at 65535.
    // That is why 65536 needs version 2, and 44100.5 shows that a fractional rate goes there as
    // well. Unsigned 8-bit samples become 'raw ' and signed ones 'twos'.
    const Case cases[] = {
        {pcm(44100, 2, 16, kSignedBig), 0, FourCC("twos")},
        {pcm(8000, 1, 8, kAudioFormatFlagIsPacked), 0, FourCC("raw ")},
        {pcm(22050, 1, 8, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 0, FourCC("twos")},
        {pcm(48000, 6, 16, kSignedBig), 2, FourCC("lpcm")},   // more than two channels
        {pcm(96000, 2, 24, kSignedBig), 2, FourCC("lpcm")},   // 24 bits
        {pcm(65536, 2, 16, kSignedBig), 2, FourCC("lpcm")},   // rate too high for 16.16
        {pcm(44100.5, 2, 16, kSignedBig), 2, FourCC("lpcm")}, // a fraction of a hertz
        {pcm(48000, 2, 32, kFloatBig), 2, FourCC("lpcm")},    // float
        {pcm(48000, 2, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 2, FourCC("lpcm")}, // little
    };
    for (const Case &c : cases) {
        const Description description = create(c.asbd);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ((*description)->version, c.version) << c.asbd.mBitsPerChannel;
        EXPECT_EQ((*description)->dataFormat, c.format);
        // No layout was given, so the handle must be exactly the structure of the chosen version,
        // with no extension bytes after it.
        EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(description.get())),
                  c.version == 0 ? Size(sizeof(SoundDescription)) : Size(sizeof(SoundDescriptionV2)));
        const AudioStreamBasicDescription back = readASBD(description.get());
        EXPECT_EQ(back.mSampleRate, c.asbd.mSampleRate);
        EXPECT_EQ(back.mChannelsPerFrame, c.asbd.mChannelsPerFrame);
        EXPECT_EQ(back.mBitsPerChannel, c.asbd.mBitsPerChannel);
        EXPECT_EQ(back.mBytesPerFrame, c.asbd.mBytesPerFrame);
        if (c.asbd.mBitsPerChannel != 8) { // 8-bit samples have no byte order
            EXPECT_EQ(back.mFormatFlags, c.asbd.mFormatFlags);
        }
    }
}

TEST(SoundDescription, VersionTwoFields) {
    const Description description = create(pcm(48000, 6, 24, kSignedBig));
    SoundDescriptionV2 v2;
    // The handle is typed as the version 0 structure, so the longer version 2 record is copied out
    // bytewise before its fields are read.
    std::memcpy(&v2, *description, sizeof v2);
    EXPECT_EQ(v2.descSize, 72);
    EXPECT_EQ(v2.always3, 3);
    EXPECT_EQ(v2.always16, 16);
    EXPECT_EQ(v2.alwaysMinus2, -2);
    EXPECT_EQ(v2.always65536, 65536u);
    EXPECT_EQ(v2.sizeOfStructOnly, 72u);
    EXPECT_EQ(v2.audioSampleRate, 48000.0);
    EXPECT_EQ(v2.numAudioChannels, 6u);
    EXPECT_EQ(v2.always7F000000, 0x7F000000);
    EXPECT_EQ(v2.constBitsPerChannel, 24u);
    // The format flags are stored unchanged, which lets sign, byte order and packing be read back
    // without a separate format code for each combination.
    EXPECT_EQ(v2.formatSpecificFlags, kSignedBig);
    // Six channels of three bytes each make 18 bytes, and a packet holds one frame.
    EXPECT_EQ(v2.constBytesPerAudioPacket, 18u);
    EXPECT_EQ(v2.constLPCMFramesPerAudioPacket, 1u);
    const Description v0 = create(pcm(44100, 2, 16, kSignedBig));
    // In 16.16 fixed point 44100 is 0xAC440000. That is above the signed 32-bit range, hence the
    // unsigned literal.
    EXPECT_EQ((*v0)->sampleRate, 44100u << 16);
    EXPECT_EQ((*v0)->descSize, 36);
}

TEST(SoundDescription, AChannelLayoutIsKeptAsAChanAtom) {
    // AudioChannelLayout ends in an array declared with one element. The member placed directly
    // behind it provides the storage for the second description.
    struct {
        AudioChannelLayout layout;
        AudioChannelDescription second;
    } given{};
    // The layout tag stays zero, which means that the channel descriptions define the layout.
    given.layout.mNumberChannelDescriptions = 2;
    given.layout.mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Left;
    // A float whose bytes read differently when reversed, so a byte swap missing on only one side
    // would show in the comparison below.
    given.layout.mChannelDescriptions[0].mCoordinates[0] = 1.5f;
    given.second.mChannelLabel = kAudioChannelLabel_Right;
    // A 12-byte header and two descriptions of 20 bytes make 52. sizeof given.layout would cover
    // just the first description.
    const ByteCount size = kAudioChannelLayoutHeaderSize + 2 * sizeof(AudioChannelDescription);
    const Description description = create(pcm(44100, 2, 16, kSignedBig), &given.layout, size);

    // The atom is the layout big-endian after four bytes of version and flags.
    const unsigned char *atom = reinterpret_cast<const unsigned char *>(*description) + sizeof(SoundDescription);
    // 36 bytes of header, 8 of atom size and type, 4 of version and flags and 52 of layout: 100 in
    // total.
    EXPECT_EQ((*description)->descSize, SInt32(sizeof(SoundDescription) + 8 + 4 + size));
    EXPECT_EQ(std::memcmp(atom + 4, "chan", 4), 0);
    // The first 8 + 4 bytes skip the atom header and the version word. The count occupies layout
    // bytes 8 to 11 and the first label bytes 12 to 15; in big-endian order the low byte comes
    // last, at 11 and 15.
    EXPECT_EQ(atom[8 + 4 + 11], 2); // the description count's low byte
    EXPECT_EQ(atom[8 + 4 + 15], 1); // the first label's low byte

    ByteCount reported = 0;
    ASSERT_EQ(KestoSoundDescriptionGetPropertyInfo(description.get(), kKestoPropertyClass_SoundDescription,
                                                   kKestoSoundDescriptionPropertyID_AudioChannelLayout, nullptr,
                                                   &reported, nullptr),
              noErr);
    // The reported size is that of the layout alone, without the atom header or the version word,
    // so a caller can allocate exactly this much.
    EXPECT_EQ(reported, size);
    decltype(given) read{};
    ASSERT_EQ(KestoSoundDescriptionGetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioChannelLayout, sizeof read, &read,
                                               nullptr),
              noErr);
    // The layout comes back in host byte order, identical to the one given over all 52 bytes.
    EXPECT_EQ(std::memcmp(&read, &given, size), 0);
    // A buffer one byte too small is an error; the layout is not cut to fit.
    EXPECT_EQ(KestoSoundDescriptionGetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioChannelLayout, size - 1, &read,
                                               nullptr),
              kKestoPropertyBadValueSizeErr);

    // Without a layout there is no such property.
    const Description bare = create(pcm(44100, 2, 16, kSignedBig));
    EXPECT_EQ(KestoSoundDescriptionGetPropertyInfo(bare.get(), kKestoPropertyClass_SoundDescription,
                                                   kKestoSoundDescriptionPropertyID_AudioChannelLayout, nullptr,
                                                   &reported, nullptr),
              kKestoPropertyNotSupportedErr);
}

TEST(SoundDescription, Refusals) {
    const AudioStreamBasicDescription good = pcm(48000, 2, 16, kSignedBig);
    // Shared by the refused calls below and checked once after them: none may leave a handle here.
    SoundDescriptionHandle made = nullptr;
    const char cookie[4] = {};
    // A magic cookie is refused together with a PCM format, although the same format without one
    // is accepted.
    EXPECT_EQ(KestoSoundDescriptionCreate(&good, nullptr, 0, cookie, sizeof cookie,
                                          kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made),
              paramErr);
    // The format is good, so it is the requested kind that is refused here.
    EXPECT_EQ(KestoSoundDescriptionCreate(&good, nullptr, 0, nullptr, 0, FourCC("mvv2"), &made), paramErr);
    AudioStreamBasicDescription other = good;
    other.mFormatID = FourCC("aac ");
    EXPECT_EQ(KestoSoundDescriptionCreate(&other, nullptr, 0, nullptr, 0,
                                          kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made),
              paramErr);
    // Each of the three formats has exactly one zero, in turn the rate, the channel count and the
    // sample size, so each is refused for that field.
    for (AudioStreamBasicDescription bad :
         {pcm(0, 2, 16, kSignedBig), pcm(48000, 0, 16, kSignedBig), pcm(48000, 2, 0, kSignedBig)}) {
        EXPECT_EQ(KestoSoundDescriptionCreate(&bad, nullptr, 0, nullptr, 0,
                                              kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made),
                  paramErr);
    }
    // A layout shorter than its own descriptions.
    AudioChannelLayout layout{};
    // Three descriptions need 12 + 3 * 20 = 72 bytes, but sizeof layout is 32, enough for one. The
    // count must be checked against the given size before the descriptions are read.
    layout.mNumberChannelDescriptions = 3;
    EXPECT_EQ(KestoSoundDescriptionCreate(&good, &layout, sizeof layout, nullptr, 0,
                                          kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &made),
              paramErr);
    EXPECT_EQ(made, nullptr);

    // A damaged header or an unknown property reads as no property.
    const Description description = create(good);
    (*description)->version = 7;
    AudioStreamBasicDescription asbd{};
    // The rest of the header is still valid; version 7 by itself makes the read fail.
    EXPECT_EQ(KestoSoundDescriptionGetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                               sizeof asbd, &asbd, nullptr),
              kKestoPropertyNotSupportedErr);
    (*description)->version = 0;
    // The version is 0 again, so this refusal comes from the property ID and not from the header.
    EXPECT_EQ(KestoSoundDescriptionGetProperty(description.get(), kKestoPropertyClass_SoundDescription, FourCC("xxxx"),
                                               sizeof asbd, &asbd, nullptr),
              kKestoPropertyNotSupportedErr);
}

// Reads headers with format codes the creator does not choose itself. Rate and channel count come
// from the created description and must come through unchanged for each code.
TEST(SoundDescription, StoredFormatsReadAsStreamDescriptions) {
    struct Case {
        OSType format;
        SInt16 version;
        // Written into the header, and not always the real sample width: 'in24', 'in32', 'fl32'
        // and 'fl64' are stored with 16 here, and the expected bits follow from the format code
        // instead.
        SInt16 sampleSize;
        UInt32 formatID;
        UInt32 flags;
        UInt32 bits;
        UInt32 framesPerPacket;
    };
    constexpr UInt32 kSignedLittle = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // 'twos' and 'sowt' differ only in byte order. The compressed formats have no PCM flags:
    // 'mp4a' reads as AAC with 1024 frames to a packet and no bit depth, while 'ima4' keeps its
    // own code as format ID, keeps the stored 16 bits and leaves the packet length at 0.
    const Case cases[] = {
        {FourCC("twos"), 0, 16, kAudioFormatLinearPCM, kSignedBig, 16, 1},
        {FourCC("sowt"), 0, 16, kAudioFormatLinearPCM, kSignedLittle, 16, 1},
        {FourCC("sowt"), 1, 16, kAudioFormatLinearPCM, kSignedLittle, 16, 1},
        {FourCC("in24"), 1, 16, kAudioFormatLinearPCM, kSignedBig, 24, 1},
        {FourCC("in32"), 0, 16, kAudioFormatLinearPCM, kSignedBig, 32, 1},
        {FourCC("fl32"), 1, 16, kAudioFormatLinearPCM, kFloatBig, 32, 1},
        {FourCC("fl64"), 0, 16, kAudioFormatLinearPCM, kFloatBig, 64, 1},
        {FourCC("raw "), 0, 8, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked, 8, 1},
        {FourCC("mp4a"), 0, 16, kAudioFormatMPEG4AAC, 0, 0, 1024},
        {FourCC("ima4"), 0, 16, FourCC("ima4"), 0, 16, 0},
    };
    for (const Case &c : cases) {
        const Description description = create(pcm(48000, 2, 16, kSignedBig));
        // Room for the 36-byte header and the 16 bytes that version 1 adds. Resizing may move the
        // block, so the fields are written afterwards through the handle. With version 0 descSize
        // stays 36 and the extra bytes lie outside the description.
        SetHandleSize(reinterpret_cast<Handle>(description.get()), 36 + 16);
        (*description)->descSize = c.version == 1 ? 52 : 36;
        (*description)->dataFormat = c.format;
        (*description)->version = c.version;
        (*description)->sampleSize = c.sampleSize;
        const AudioStreamBasicDescription asbd = readASBD(description.get());
        EXPECT_EQ(asbd.mFormatID, c.formatID) << std::hex << c.format;
        EXPECT_EQ(asbd.mFormatFlags, c.flags) << std::hex << c.format;
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits) << std::hex << c.format;
        EXPECT_EQ(asbd.mFramesPerPacket, c.framesPerPacket) << std::hex << c.format;
        EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
        EXPECT_EQ(asbd.mSampleRate, 48000.0);
        if (c.formatID == kAudioFormatLinearPCM) {
            // Two channels of the expected width: 'in24' gives 2 * 24 / 8 = 6 bytes although its
            // header says 16 bits, and 'fl64' gives 16.
            EXPECT_EQ(asbd.mBytesPerFrame, 2 * c.bits / 8) << std::hex << c.format;
        }
    }
}

// Setting a layout removes the old 'chan' atom, moves what followed it down and adds the new atom
// at the end.
TEST(SoundDescription, ALayoutSetReplacesTheStoredOne) {
    // This layout is described by its tag alone and has no channel descriptions, so its
    // replacement differs in size and the atoms behind it have to move.
    AudioChannelLayout stereo{};
    stereo.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    const Description description = create(pcm(48000, 2, 16, kSignedBig), &stereo, sizeof stereo);
    // Another extension after the layout stays.
    const char other[] = "keep";
    // Read from the header, so the test does not depend on how long the first layout's atom is.
    SInt32 before = (*description)->descSize;
    SetHandleSize(reinterpret_cast<Handle>(description.get()), before + 12);
    // Taken after the resize, since SetHandleSize may move the block and leave an earlier pointer
    // dangling.
    unsigned char *end = reinterpret_cast<unsigned char *>(*description) + before;
    // A 12-byte atom: four bytes of size, four of type and four of payload. The explicit length
    // matters because the literal starts with zero bytes, and the hex escape ends at the 'w',
    // which is no hex digit.
    std::memcpy(end, "\0\0\0\x0cwave", 8);
    std::memcpy(end + 8, other, 4);
    (*description)->descSize = before + 12;

    struct {
        AudioChannelLayout layout;
        AudioChannelDescription second;
    } relabelled{};
    relabelled.layout.mNumberChannelDescriptions = 2;
    relabelled.layout.mChannelDescriptions[0].mChannelLabel = 0;
    relabelled.second.mChannelLabel = kAudioChannelLabel_RightSurround;
    const ByteCount size = kAudioChannelLayoutHeaderSize + 2 * sizeof(AudioChannelDescription);
    // The room may be larger than the layout; only its own descriptions count.
    ASSERT_EQ(KestoSoundDescriptionSetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioChannelLayout, size + 20,
                                               &relabelled),
              noErr);
    decltype(relabelled) read{};
    ByteCount used = 0;
    ASSERT_EQ(KestoSoundDescriptionGetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioChannelLayout, sizeof read, &read,
                                               &used),
              noErr);
    // 52 bytes, not the 72 offered: the 20 bytes beyond the two descriptions were not stored.
    EXPECT_EQ(used, size);
    EXPECT_EQ(std::memcmp(&read, &relabelled, size), 0);
    // 36 for the header, 12 for 'wave' and 8 + 4 + 52 for the new 'chan' atom make 112. Nothing is
    // left over for the old layout.
    EXPECT_EQ((*description)->descSize, SInt32(36 + 12 + 8 + 4 + size));
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(description.get())), (*description)->descSize);
    // 'wave' now begins directly behind the header, where the first layout used to be, with its
    // payload intact.
    const unsigned char *wave = reinterpret_cast<const unsigned char *>(*description) + 36;
    EXPECT_EQ(std::memcmp(wave + 4, "wave", 4), 0);
    EXPECT_EQ(std::memcmp(wave + 8, other, 4), 0);

    // Three descriptions would need 72 bytes, while size still says 52.
    relabelled.layout.mNumberChannelDescriptions = 3;
    EXPECT_EQ(KestoSoundDescriptionSetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioChannelLayout, size, &relabelled),
              kKestoPropertyBadValueSizeErr);
    // The stream format can be read as a property but not set.
    EXPECT_EQ(KestoSoundDescriptionSetProperty(description.get(), kKestoPropertyClass_SoundDescription,
                                               kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription, size,
                                               &relabelled),
              kKestoPropertyNotSupportedErr);
}
