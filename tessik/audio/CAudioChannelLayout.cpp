/*
 * Builds channel layouts in a buffer sized for their descriptions, either directly, from a sound
 * description, or by having the audio-format services expand a tag or bitmap. Every constructor
 * goes through allocate, which sets the buffer, the pointer into it and the byte count together.
 * The two factories first find the channel count, construct a layout with room for that many
 * descriptions, then fill it in place.
 */
#include "tessik/audio/CAudioChannelLayout.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tessik {

namespace {

constexpr unsigned int kMostChannels = 0xFFFF;
constexpr uint32_t kDescriptionSize = sizeof(AudioChannelDescription);

// The 32 bytes are the 12-byte header and one spare description of 20, so 2 channels take 72
// bytes. With at most 65535 descriptions the result stays far below the range of int, which
// allocate converts to.
uint32_t roomFor(uint32_t descriptions) { return descriptions * kDescriptionSize + 32; }

void throwIfFailed(OSStatus status) {
    if (status != noErr) {
        internal::throwStatus<CParamException>(kinds::kParam, status, "AudioFormatGetProperty failed: %d", int(status));
    }
}

// Fills layout from the audio-format services; the status is the caller's.
OSStatus fill(CAudioChannelLayout &layout, AudioFormatPropertyID property, uint32_t specifier) {
    // A local copy, because the service writes the size it used back through the pointer; m_size
    // keeps the size of the buffer.
    UInt32 size = layout.m_size;
    return AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, layout.m_layout);
}

} // namespace

CAudioChannelLayout::CAudioChannelLayout(unsigned int count) : m_layout(nullptr), m_size(0) {
    if (count > kMostChannels) {
        internal::throwFailure<CParamException>(kinds::kParam, "too many channels for a layout: %u", count);
    }
    allocate(roomFor(count), 0);
    m_layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    m_layout->mNumberChannelDescriptions = count;
    for (unsigned int i = 0; i < count; ++i) {
        m_layout->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Unknown;
    }
}

CAudioChannelLayout::CAudioChannelLayout(SoundDescription **description) : m_layout(nullptr), m_size(0) {
    throwIfNull(description, "description");
    ByteCount size = 0;
    // The stored size is checked before it is used: below the header there would be no tag or
    // count to read, and the upper bound limits the allocation.
    if (KestoSoundDescriptionGetPropertyInfo(description, kKestoPropertyClass_SoundDescription,
                                             kKestoSoundDescriptionPropertyID_AudioChannelLayout, nullptr, &size,
                                             nullptr) == noErr &&
        size >= kAudioChannelLayoutHeaderSize && size <= roomFor(kMostChannels)) {
        allocate(uint32_t(size), kDescriptionSize);
        KestoSoundDescriptionGetProperty(description, kKestoPropertyClass_SoundDescription,
                                         kKestoSoundDescriptionPropertyID_AudioChannelLayout, size, m_layout, nullptr);
        return;
    }
    // Zeroed first, so that when this query fails the channel count is 0 and the mono tag is
    // chosen.
    AudioStreamBasicDescription asbd{};
    KestoSoundDescriptionGetProperty(description, kKestoPropertyClass_SoundDescription,
                                     kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof asbd, &asbd,
                                     nullptr);
    allocate(roomFor(0), 0);
    m_layout->mChannelLayoutTag =
        std::min<UInt32>(asbd.mChannelsPerFrame, 2) == 2 ? kAudioChannelLayoutTag_Stereo : kAudioChannelLayoutTag_Mono;
}

CAudioChannelLayout::~CAudioChannelLayout() = default;

// m_layout points into m_buffer and is valid only while that buffer is held. descriptionRoom
// enlarges the buffer but is left out of m_size.
void CAudioChannelLayout::allocate(uint32_t byteCount, uint32_t descriptionRoom) {
    m_buffer = new CBuffer(int(byteCount + descriptionRoom), true);
    m_layout = reinterpret_cast<AudioChannelLayout *>(m_buffer->getModifiablePtr());
    m_size = byteCount;
}

CAudioChannelLayout *CAudioChannelLayout::CreateFromLayoutTag(uint32_t tag) {
    // The low 16 bits of a tag are its channel count, so the constructor's limit cannot be
    // exceeded: the stereo tag 0x00650002 gives 2. The unique_ptr frees the layout if the fill
    // throws.
    auto layout = std::make_unique<CAudioChannelLayout>(tag & 0xFFFFu);
    throwIfFailed(fill(*layout, kAudioFormatProperty_ChannelLayoutForTag, tag));
    return layout.release();
}

CAudioChannelLayout *CAudioChannelLayout::CreateWithDescriptionsFrom(const AudioChannelLayout &in) {
    // in's own size, from its description count: nothing past it is read.
    const uint64_t inSize = kAudioChannelLayoutHeaderSize + uint64_t(in.mNumberChannelDescriptions) * kDescriptionSize;
    if (inSize > roomFor(kMostChannels)) {
        internal::throwFailure<CParamException>(kinds::kParam, "too many channels for a layout: %u",
                                                in.mNumberChannelDescriptions);
    }
    UInt32 channels = 0;
    UInt32 answerSize = sizeof channels;
    throwIfFailed(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, UInt32(inSize), &in,
                                         &answerSize, &channels));
    auto layout = std::make_unique<CAudioChannelLayout>(channels);
    if (in.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        // Bounded by both sizes, so neither the input is read nor the new layout written past its
        // end. Two descriptions for two channels copy 52 bytes into 72.
        std::memcpy(layout->m_layout, &in, std::min<uint64_t>(inSize, layout->m_size));
    } else if (in.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        fill(*layout, kAudioFormatProperty_ChannelLayoutForBitmap, in.mChannelBitmap);
    } else {
        fill(*layout, kAudioFormatProperty_ChannelLayoutForTag, in.mChannelLayoutTag);
    }
    return layout.release();
}

} // namespace tessik
