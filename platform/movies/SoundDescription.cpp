/*
 * Builds sound descriptions from linear-PCM stream descriptions and reads them back as properties.
 * Creation chooses a version 0 or version 2 header, copies it into a new handle and appends the
 * channel layout as an atom. Both property getters go through propertyValue, which relies on
 * headerSize to reject a handle too short to read and then decodes either the stored layout or the
 * header; an empty vector stands for an absent value all the way up. Layouts are turned big-endian
 * by channelAtom and back by storedLayout, so those two must change together.
 */
#include "platform/movies/SoundDescription.h"

#include "platform/movies/internal/BigEndian.h"
#include "platform/movies/internal/DescriptionAtoms.h"
#include "platform/movies/internal/Refusal.h"

#include <cmath>
#include <cstring>
#include <vector>

// Headers are copied to and from handles as raw bytes, and atoms start right after them, so a
// change in size or padding would shift what is read.
static_assert(sizeof(SoundDescription) == 36);
static_assert(sizeof(SoundDescriptionV2) == 72);

using platform::movies::internal::loadBig32;
using platform::movies::internal::storeBig32;

namespace {

constexpr OSType kChannelLayoutAtom = 0x6368616E; // 'chan'
// Version 1 adds 16 bytes to the version 0 header, 52 in all. They are counted to find the atoms
// but not read here.
constexpr size_t kSoundDescriptionV1Size = sizeof(SoundDescription) + 16;
// Version and flags, then the layout's header fields.
constexpr size_t kChannelAtomHeaderSize = 4 + kAudioChannelLayoutHeaderSize;

Handle asHandle(SoundDescriptionHandle description) { return reinterpret_cast<Handle>(description); }

// The header size of the description's version; 0 for a handle too short
// for its header or of another version.
size_t headerSize(SoundDescriptionHandle description) {
    if (description == nullptr || size_t(GetHandleSize(asHandle(description))) < sizeof(SoundDescription)) {
        return 0;
    }
    SoundDescription header;
    std::memcpy(&header, *description, sizeof header);
    const size_t sizes[] = {sizeof(SoundDescription), kSoundDescriptionV1Size, sizeof(SoundDescriptionV2)};
    if (header.version < 0 || header.version > 2) {
        return 0;
    }
    const size_t size = sizes[header.version];
    // The first length test covered 36 bytes; versions 1 and 2 need 52 and 72, so a 40-byte handle
    // marked version 2 answers 0.
    return size_t(GetHandleSize(asHandle(description))) >= size ? size : 0;
}

// versionZero shifts the rate into the upper 16 bits of a 32-bit field, which has room for whole
// numbers up to 65535.
bool isWholeRateBelow65536(Float64 rate) { return rate == std::floor(rate) && rate < 65536.0; }

// The version 0 format of a stream description, or 0 when it needs version 2.
OSType versionZeroFormat(const AudioStreamBasicDescription &asbd) {
    const UInt32 flags = asbd.mFormatFlags;
    // Bytes per frame must equal the packed size, for example 2 channels of 16 bits make 4.
    // Samples padded into wider containers fail this and go to version 2, whose header carries the
    // packet figures and flags.
    if ((flags & kAudioFormatFlagIsFloat) != 0 || asbd.mChannelsPerFrame > 2 ||
        !isWholeRateBelow65536(asbd.mSampleRate) ||
        asbd.mBytesPerFrame != asbd.mChannelsPerFrame * (asbd.mBitsPerChannel / 8) || asbd.mFramesPerPacket != 1) {
        return 0;
    }
    const bool isSigned = (flags & kAudioFormatFlagIsSignedInteger) != 0;
    if (asbd.mBitsPerChannel == 8) {
        return isSigned ? kSoundFormatTwos : kSoundFormatOffsetBinary;
    }
    if (asbd.mBitsPerChannel == 16 && isSigned && (flags & kAudioFormatFlagIsBigEndian) != 0) {
        return kSoundFormatTwos;
    }
    return 0;
}

std::vector<unsigned char> versionZero(const AudioStreamBasicDescription &asbd, OSType format) {
    SoundDescription header{};
    header.descSize = SInt32(sizeof header);
    header.dataFormat = format;
    header.numChannels = SInt16(asbd.mChannelsPerFrame);
    header.sampleSize = SInt16(asbd.mBitsPerChannel);
    // 44100 becomes 0xAC440000. The type is unsigned because rates from 32768 up set the top bit.
    header.sampleRate = UnsignedFixed(asbd.mSampleRate) << 16;
    std::vector<unsigned char> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

std::vector<unsigned char> versionTwo(const AudioStreamBasicDescription &asbd) {
    SoundDescriptionV2 header{};
    header.descSize = SInt32(sizeof header);
    header.dataFormat = kAudioFormatLinearPCM;
    header.version = 2;
    header.always3 = 3;
    header.always16 = 16;
    header.alwaysMinus2 = -2;
    header.always65536 = 65536;
    header.sizeOfStructOnly = sizeof header;
    header.audioSampleRate = asbd.mSampleRate;
    header.numAudioChannels = asbd.mChannelsPerFrame;
    header.always7F000000 = 0x7F000000;
    header.constBitsPerChannel = asbd.mBitsPerChannel;
    // The flags are kept as given because 'lpcm' alone does not tell float from integer or the
    // byte order; streamDescription reads them back.
    header.formatSpecificFlags = asbd.mFormatFlags;
    header.constBytesPerAudioPacket = asbd.mBytesPerPacket;
    header.constLPCMFramesPerAudioPacket = asbd.mFramesPerPacket;
    std::vector<unsigned char> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// The layout as a 'chan' payload; empty when layoutSize does not hold the
// layout's own descriptions.
std::vector<unsigned char> channelAtom(const AudioChannelLayout *layout, ByteCount layoutSize) {
    if (layoutSize < kAudioChannelLayoutHeaderSize) {
        return {};
    }
    const UInt32 count = layout->mNumberChannelDescriptions;
    // Dividing the room left avoids multiplying a count that came from the caller. With layoutSize
    // 52, (52 - 12) / 20 allows 2 descriptions; bytes beyond the counted descriptions are ignored.
    if ((layoutSize - kAudioChannelLayoutHeaderSize) / sizeof(AudioChannelDescription) < count) {
        return {};
    }
    // A layout is handled as 32-bit words, 3 for the header and 5 for each description, so
    // floating-point fields are swapped by their bits too. Two descriptions give 13 words and a
    // payload of 56 bytes, whose first 4 stay zero as version and flags.
    const UInt32 words = 3 + 5 * count;
    std::vector<UInt32> host(words);
    std::memcpy(host.data(), layout, words * sizeof(UInt32));
    std::vector<unsigned char> payload(4 + words * 4, 0);
    for (UInt32 i = 0; i < words; ++i) {
        storeBig32(payload.data() + 4 + 4 * i, host[i]);
    }
    return payload;
}

OSStatus makeDescription(const std::vector<unsigned char> &header, const std::vector<unsigned char> &chan,
                         SoundDescriptionHandle *out) {
    Handle made = NewHandle(Size(header.size()));
    if (made == nullptr) {
        return MemError();
    }
    std::memcpy(*made, header.data(), header.size());
    if (!chan.empty()) {
        if (const OSErr status = platform::movies::internal::appendAtom(made, header.size(), kChannelLayoutAtom,
                                                                        chan.data(), chan.size());
            status != noErr) {
            // The caller has not been given the handle yet, so it is freed here; *out is written
            // only on success.
            DisposeHandle(made);
            return status;
        }
    }
    *out = reinterpret_cast<SoundDescriptionHandle>(made);
    return noErr;
}

// The stored layout in host byte order; empty when none is stored or its
// atom is damaged.
std::vector<unsigned char> storedLayout(SoundDescriptionHandle description) {
    const size_t header = headerSize(description);
    const unsigned char *payload = nullptr;
    size_t size = 0;
    // The terms run in order: a usable header, then the atom, then room for 4 + 12 bytes, so the
    // count below is read only from an atom long enough to hold it.
    if (header == 0 ||
        !platform::movies::internal::findAtom(asHandle(description), header, kChannelLayoutAtom, 1, &payload, &size) ||
        size < kChannelAtomHeaderSize) {
        return {};
    }
    // The count is the layout's third word, after 4 bytes of version and flags and two words of 4
    // bytes: 4 + 8 = 12.
    const UInt32 count = loadBig32(payload + 12);
    if ((size - kChannelAtomHeaderSize) / sizeof(AudioChannelDescription) < count) {
        return {};
    }
    const UInt32 words = 3 + 5 * count;
    std::vector<UInt32> host(words);
    for (UInt32 i = 0; i < words; ++i) {
        host[i] = loadBig32(payload + 4 + 4 * i);
    }
    std::vector<unsigned char> layout(words * 4);
    std::memcpy(layout.data(), host.data(), layout.size());
    return layout;
}

// How a stored sample format reads as a stream description: its flags and
// bits per channel (0 keeps the header's sample size).
struct FormatReading {
    OSType format;
    UInt32 formatID;
    UInt32 flags;
    UInt32 bits;
    UInt32 framesPerPacket;
};

constexpr UInt32 kSignedBig = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;
constexpr UInt32 kFloatBig = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;

// Rows with 0 bits take the header's sample size, so 'twos' serves 8 and 16 bits alike. The
// fixed-width formats replace whatever size the header states.
constexpr FormatReading kFormatReadings[] = {
    {kSoundFormatOffsetBinary, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked, 0, 1},
    {kSoundFormatTwos, kAudioFormatLinearPCM, kSignedBig, 0, 1},
    {kSoundFormatSowt, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 0, 1},
    {kSoundFormatInt24, kAudioFormatLinearPCM, kSignedBig, 24, 1},
    {kSoundFormatInt32, kAudioFormatLinearPCM, kSignedBig, 32, 1},
    {kSoundFormatFloat32, kAudioFormatLinearPCM, kFloatBig, 32, 1},
    {kSoundFormatFloat64, kAudioFormatLinearPCM, kFloatBig, 64, 1},
    {kSoundFormatMPEG4Audio, kAudioFormatMPEG4AAC, 0, 0, 1024},
};

const FormatReading *readingOf(OSType format) {
    for (const FormatReading &reading : kFormatReadings) {
        if (reading.format == format) {
            return &reading;
        }
    }
    // Not an error: the caller then keeps the code and figures it took from the header, which is
    // how 'lpcm' passes through.
    return nullptr;
}

// Applies the format's reading; linear PCM gets its frame and packet sizes.
void readFormat(AudioStreamBasicDescription &asbd, const FormatReading &reading) {
    asbd.mFormatID = reading.formatID;
    asbd.mFormatFlags = reading.flags;
    asbd.mFramesPerPacket = reading.framesPerPacket;
    // A compressed format has no fixed sample size. Its byte sizes stay as the caller set them: 0
    // for versions 0 and 1, the header's own figures for version 2.
    if (reading.formatID != kAudioFormatLinearPCM) {
        asbd.mBitsPerChannel = 0;
        return;
    }
    if (reading.bits != 0) {
        asbd.mBitsPerChannel = reading.bits;
    }
    // Bits round up to whole bytes, after any replacement above: 2 channels of 24 bits give 2 *
    // ((24 + 7) / 8) = 6.
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = asbd.mChannelsPerFrame * ((asbd.mBitsPerChannel + 7) / 8);
}

AudioStreamBasicDescription streamDescription(SoundDescriptionHandle description) {
    AudioStreamBasicDescription asbd{};
    SoundDescription header;
    // Both structs hold the version at the same offset, so the shorter one is read first to
    // choose. No length is checked here; propertyValue calls this only after headerSize accepted
    // the handle.
    std::memcpy(&header, *description, sizeof header);
    if (header.version == 2) {
        SoundDescriptionV2 v2;
        std::memcpy(&v2, *description, sizeof v2);
        asbd.mSampleRate = v2.audioSampleRate;
        asbd.mFormatID = v2.dataFormat;
        asbd.mFormatFlags = v2.formatSpecificFlags;
        asbd.mBytesPerPacket = v2.constBytesPerAudioPacket;
        asbd.mFramesPerPacket = v2.constLPCMFramesPerAudioPacket;
        // The header has no bytes-per-frame field; the packet size stands in, which is the same
        // number when a packet holds one frame.
        asbd.mBytesPerFrame = v2.constBytesPerAudioPacket;
        asbd.mChannelsPerFrame = v2.numAudioChannels;
        asbd.mBitsPerChannel = v2.constBitsPerChannel;
        // 'lpcm' says all in its flags; a named format says it by its code.
        if (const FormatReading *reading = readingOf(v2.dataFormat)) {
            readFormat(asbd, *reading);
        }
        return asbd;
    }
    // The 16.16 rate divides back as floating point: 0xAC440000 gives 44100.0, and a fraction in
    // the low 16 bits is kept.
    asbd.mSampleRate = header.sampleRate / 65536.0;
    asbd.mFormatID = header.dataFormat;
    asbd.mChannelsPerFrame = UInt32(header.numChannels);
    asbd.mBitsPerChannel = UInt32(header.sampleSize);
    if (const FormatReading *reading = readingOf(header.dataFormat)) {
        readFormat(asbd, *reading);
    }
    return asbd;
}

// The property's value, or an empty vector for a property that is not there.
std::vector<unsigned char> propertyValue(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                         KestoPropertyID propID) {
    if (propClass != kKestoPropertyClass_SoundDescription || headerSize(description) == 0) {
        return {};
    }
    if (propID == kKestoSoundDescriptionPropertyID_AudioChannelLayout) {
        return storedLayout(description);
    }
    if (propID == kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription) {
        const AudioStreamBasicDescription asbd = streamDescription(description);
        std::vector<unsigned char> bytes(sizeof asbd);
        std::memcpy(bytes.data(), &asbd, sizeof asbd);
        return bytes;
    }
    return {};
}

} // namespace

OSStatus KestoSoundDescriptionCreate(const AudioStreamBasicDescription *asbd, const AudioChannelLayout *layout,
                                     ByteCount layoutSize, const void *magicCookie, ByteCount magicCookieSize,
                                     KestoSoundDescriptionKind kind, SoundDescriptionHandle *outDescription) {
    if (const OSStatus refusal = platform::movies::internal::forcedRefusal(); refusal != noErr) {
        return refusal;
    }
    // The rate test is negated so that NaN, for which rate > 0.0 is false, is refused along with
    // zero and negative rates; isfinite refuses infinity. A cookie pointer with size 0 counts as
    // no cookie.
    if (asbd == nullptr || outDescription == nullptr ||
        kind != kKestoSoundDescriptionKind_Movie_LowestPossibleVersion || asbd->mFormatID != kAudioFormatLinearPCM ||
        (magicCookie != nullptr && magicCookieSize != 0) ||
        !(asbd->mSampleRate > 0.0 && std::isfinite(asbd->mSampleRate)) || asbd->mChannelsPerFrame == 0 ||
        asbd->mBitsPerChannel == 0) {
        return paramErr;
    }
    std::vector<unsigned char> chan;
    if (layout != nullptr) {
        chan = channelAtom(layout, layoutSize);
        if (chan.empty()) {
            return paramErr;
        }
    }
    // Signed big-endian 16-bit stereo at 44100 gets a 36-byte version 0 header; the same samples
    // little-endian get the 72-byte version 2.
    const OSType format = versionZeroFormat(*asbd);
    return makeDescription(format != 0 ? versionZero(*asbd, format) : versionTwo(*asbd), chan, outDescription);
}

OSStatus KestoSoundDescriptionGetPropertyInfo(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                              KestoPropertyID propID, KestoPropertyValueType *outPropType,
                                              ByteCount *outPropValueSize, UInt32 *outPropertyFlags) {
    if (description == nullptr) {
        return paramErr;
    }
    // The whole value is built to learn its size, so the size agrees with what GetProperty copies.
    const std::vector<unsigned char> value = propertyValue(description, propClass, propID);
    if (value.empty()) {
        return kKestoPropertyNotSupportedErr;
    }
    if (outPropType != nullptr) {
        *outPropType = propID;
    }
    if (outPropValueSize != nullptr) {
        *outPropValueSize = value.size();
    }
    if (outPropertyFlags != nullptr) {
        *outPropertyFlags = 0;
    }
    return noErr;
}

OSStatus KestoSoundDescriptionSetProperty(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                          KestoPropertyID propID, ByteCount propValueSize,
                                          const void *propValueAddress) {
    if (description == nullptr || propValueAddress == nullptr) {
        return paramErr;
    }
    const size_t header = headerSize(description);
    if (propClass != kKestoPropertyClass_SoundDescription || header == 0 ||
        propID != kKestoSoundDescriptionPropertyID_AudioChannelLayout) {
        return kKestoPropertyNotSupportedErr;
    }
    // The new atom is built before the old one is removed, so a bad size leaves the stored layout
    // as it was.
    const std::vector<unsigned char> chan =
        channelAtom(static_cast<const AudioChannelLayout *>(propValueAddress), propValueSize);
    if (chan.empty()) {
        return kKestoPropertyBadValueSizeErr;
    }
    platform::movies::internal::removeAtoms(asHandle(description), header, kChannelLayoutAtom);
    return platform::movies::internal::appendAtom(asHandle(description), header, kChannelLayoutAtom, chan.data(),
                                                  chan.size());
}

OSStatus KestoSoundDescriptionGetProperty(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                          KestoPropertyID propID, ByteCount propValueSize, void *outPropValueAddress,
                                          ByteCount *outPropSizeUsed) {
    if (description == nullptr || outPropValueAddress == nullptr) {
        return paramErr;
    }
    const std::vector<unsigned char> value = propertyValue(description, propClass, propID);
    if (value.empty()) {
        return kKestoPropertyNotSupportedErr;
    }
    // Checked before copying, so nothing is written into room that is too small.
    if (propValueSize < value.size()) {
        return kKestoPropertyBadValueSizeErr;
    }
    std::memcpy(outPropValueAddress, value.data(), value.size());
    if (outPropSizeUsed != nullptr) {
        *outPropSizeUsed = value.size();
    }
    return noErr;
}
