/*
 * Answers queries about audio channel layouts, either expanding a compact form (a tag or a bitmap)
 * into explicit descriptions or counting a layout's channels. The public entry point checks the
 * size pointer and picks a handler by property. The two expanding handlers read a 4-byte
 * specifier, turn it into a list of labels and share one writer; the counting handler reads the
 * layout header itself. Each handler finishes its checks before it touches the caller's buffer or
 * size, which is why a failed query leaves both unchanged. The only shared state is a constant
 * table.
 */
#include "platform/audio/AudioFormat.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

// The structs are exchanged as raw bytes, so their sizes must not drift: 8 + 8 * 4 = 40 here, and
// 4 + 4 + 3 * 4 = 20 for a description.
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioChannelDescription) == 20);
// layoutSize relies on the first description starting right after the header, without padding.
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == kAudioChannelLayoutHeaderSize);

namespace {

struct TagLabels {
    AudioChannelLayoutTag tag;
    std::vector<AudioChannelLabel> labels;
};

// The channel order of each layout, as the public format documentation
// gives it.
const std::vector<TagLabels> &tagTable() {
    // Built once, on first use, and only read afterwards; the language makes that initialisation
    // thread-safe. Each list must hold as many labels as the low 16 bits of its tag say, because
    // channelsForLayout counts from the tag while layoutForTag writes the list.
    static const std::vector<TagLabels> table = {
        {kAudioChannelLayoutTag_Mono, {kAudioChannelLabel_Mono}},
        {kAudioChannelLayoutTag_Stereo, {kAudioChannelLabel_Left, kAudioChannelLabel_Right}},
        {kAudioChannelLayoutTag_MPEG_3_0_A,
         {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center}},
        {kAudioChannelLayoutTag_MPEG_4_0_A,
         {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center,
          kAudioChannelLabel_CenterSurround}},
        {kAudioChannelLayoutTag_MPEG_5_0_A,
         {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center, kAudioChannelLabel_LeftSurround,
          kAudioChannelLabel_RightSurround}},
        {kAudioChannelLayoutTag_MPEG_5_1_A,
         {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center, kAudioChannelLabel_LFEScreen,
          kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround}},
    };
    return table;
}

// Returns false, leaving labels as they were, for a tag that is neither discrete nor in the table.
bool labelsForTag(AudioChannelLayoutTag tag, std::vector<AudioChannelLabel> &labels) {
    // The low half is masked off because it carries the channel count. For example, 147 << 16 | 3
    // gives the labels 0x10000, 0x10001 and 0x10002; a count of 0 gives an empty list and still
    // succeeds.
    if ((tag & 0xFFFF0000u) == kAudioChannelLayoutTag_DiscreteInOrder) {
        labels.clear();
        for (UInt32 i = 0; i < (tag & 0xFFFFu); ++i) {
            labels.push_back(kAudioChannelLabel_Discrete_0 | i);
        }
        return true;
    }
    for (const TagLabels &entry : tagTable()) {
        if (entry.tag == tag) {
            labels = entry.labels;
            return true;
        }
    }
    return false;
}

// Also serves as the offset of the description with that index: layoutSize(0) is 12 and
// layoutSize(1) is 32.
UInt32 layoutSize(size_t descriptions) {
    return kAudioChannelLayoutHeaderSize + UInt32(descriptions * sizeof(AudioChannelDescription));
}

// The size must be exactly four bytes. Copying with memcpy puts no alignment demand on the
// caller's pointer.
OSStatus readWord(UInt32 specifierSize, const void *specifier, UInt32 &word) {
    if (specifierSize != sizeof word || specifier == nullptr) {
        return kAudioFormatBadSpecifierSizeError;
    }
    std::memcpy(&word, specifier, sizeof word);
    return noErr;
}

// On entry *ioSize is the room at out, on success the bytes written. Stereo needs 12 + 2 * 20 = 52
// bytes; more room is accepted, less is refused.
OSStatus writeLayout(const std::vector<AudioChannelLabel> &labels, UInt32 *ioSize, void *out) {
    const UInt32 size = layoutSize(labels.size());
    if (*ioSize < size || out == nullptr) {
        return kAudioFormatBadPropertySizeError;
    }
    // Zero filling supplies the bitmap of 0 that goes with explicit descriptions. The layout is
    // assembled here and copied out whole.
    std::vector<unsigned char> bytes(size, 0);
    auto *layout = reinterpret_cast<AudioChannelLayout *>(bytes.data());
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = UInt32(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        AudioChannelDescription description{};
        description.mChannelLabel = labels[i];
        // Placed by byte offset, since the struct declares an array of only one description.
        std::memcpy(bytes.data() + layoutSize(i), &description, sizeof description);
    }
    std::memcpy(out, bytes.data(), size);
    *ioSize = size;
    return noErr;
}

OSStatus layoutForTag(UInt32 specifierSize, const void *specifier, UInt32 *ioSize, void *out) {
    UInt32 tag = 0;
    if (const OSStatus status = readWord(specifierSize, specifier, tag); status != noErr) {
        return status;
    }
    std::vector<AudioChannelLabel> labels;
    if (!labelsForTag(tag, labels)) {
        return kAudioFormatUnknownFormatError;
    }
    return writeLayout(labels, ioSize, out);
}

OSStatus layoutForBitmap(UInt32 specifierSize, const void *specifier, UInt32 *ioSize, void *out) {
    UInt32 bitmap = 0;
    if (const OSStatus status = readWord(specifierSize, specifier, bitmap); status != noErr) {
        return status;
    }
    std::vector<AudioChannelLabel> labels;
    // Going from the lowest bit up fixes the channel order. Bitmap 0x3 gives labels 1 and 2, left
    // and right; bitmap 0 gives a bare 12-byte header.
    for (UInt32 bit = 0; bit < 32; ++bit) {
        if ((bitmap >> bit & 1u) != 0) {
            labels.push_back(bit + 1);
        }
    }
    return writeLayout(labels, ioSize, out);
}

OSStatus channelsForLayout(UInt32 specifierSize, const void *specifier, UInt32 *ioSize, void *out) {
    if (specifier == nullptr || specifierSize < kAudioChannelLayoutHeaderSize) {
        return kAudioFormatBadSpecifierSizeError;
    }
    // Only the 12 header bytes are filled, because a tag or bitmap layout may be no longer than
    // that. The description array in this copy stays uninitialised and must not be read.
    AudioChannelLayout header;
    std::memcpy(&header, specifier, kAudioChannelLayoutHeaderSize);
    UInt32 channels = 0;
    if (header.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        if (specifierSize < layoutSize(header.mNumberChannelDescriptions)) {
            return kAudioFormatBadSpecifierSizeError;
        }
        channels = header.mNumberChannelDescriptions;
    } else if (header.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        // One channel per set bit, matching what layoutForBitmap would write: 0x3F counts as 6.
        channels = UInt32(std::popcount(header.mChannelBitmap));
    } else {
        // No table lookup, so a tag that layoutForTag refuses as unknown still gets a count. 121
        // << 16 | 6 gives 6.
        channels = header.mChannelLayoutTag & 0xFFFFu;
    }
    if (*ioSize < sizeof channels || out == nullptr) {
        return kAudioFormatBadPropertySizeError;
    }
    std::memcpy(out, &channels, sizeof channels);
    *ioSize = sizeof channels;
    return noErr;
}

} // namespace

OSStatus AudioFormatGetProperty(AudioFormatPropertyID propertyID, UInt32 specifierSize, const void *specifier,
                                UInt32 *ioPropertyDataSize, void *outPropertyData) {
    // The handlers dereference this pointer without a check of their own, so it has to be tested
    // before the switch. A null outPropertyData is left for them to refuse.
    if (ioPropertyDataSize == nullptr) {
        return kAudioFormatBadPropertySizeError;
    }
    switch (propertyID) {
    case kAudioFormatProperty_ChannelLayoutForTag:
        return layoutForTag(specifierSize, specifier, ioPropertyDataSize, outPropertyData);
    case kAudioFormatProperty_ChannelLayoutForBitmap:
        return layoutForBitmap(specifierSize, specifier, ioPropertyDataSize, outPropertyData);
    case kAudioFormatProperty_NumberOfChannelsForLayout:
        return channelsForLayout(specifierSize, specifier, ioPropertyDataSize, outPropertyData);
    default:
        return kAudioFormatUnsupportedPropertyError;
    }
}
