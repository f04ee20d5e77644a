/*
 * Turns channel layouts into lists of labels, and two such lists into a matrix of gains.
 * layoutLabels reads descriptions directly and sends bitmaps and tags through expand, which asks
 * AudioFormat for the full layout and hands that back to layoutLabels. mixGains works by position
 * in the lists, so their order must be the channel order.
 */
#include "platform/movies/internal/ChannelMix.h"

#include "platform/audio/internal/DefaultLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::movies::internal {

namespace {

constexpr AudioChannelLabel kUnused = 0;
// The most channels an expanded tag or bitmap is given room for.
constexpr size_t kMostChannels = 1024;

std::vector<AudioChannelLabel> expand(AudioFormatPropertyID property, UInt32 specifier) {
    std::vector<unsigned char> room(kAudioChannelLayoutHeaderSize + kMostChannels * sizeof(AudioChannelDescription));
    auto size = UInt32(room.size());
    // size goes in as the room available and comes back as the bytes written, which bounds what
    // layoutLabels reads.
    if (AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, room.data()) != noErr) {
        return {};
    }
    const auto *layout = reinterpret_cast<const AudioChannelLayout *>(room.data());
    return layoutLabels(*layout, size);
}

ptrdiff_t channelOf(const std::vector<AudioChannelLabel> &labels, AudioChannelLabel label) {
    auto found = std::find(labels.begin(), labels.end(), label);
    return found == labels.end() ? -1 : found - labels.begin();
}

} // namespace

std::vector<AudioChannelLabel> layoutLabels(const AudioChannelLayout &layout, size_t size) {
    switch (layout.mChannelLayoutTag) {
    case kAudioChannelLayoutTag_UseChannelDescriptions: {
        const size_t room = size < kAudioChannelLayoutHeaderSize
                                ? 0
                                : (size - kAudioChannelLayoutHeaderSize) / sizeof(AudioChannelDescription);
        std::vector<AudioChannelLabel> labels;
        // The stated count is capped by the descriptions that fit in size bytes: a layout claiming
        // 6 with room for 2 yields 2 labels, and a size below the header yields none.
        for (size_t index = 0; index < std::min<size_t>(layout.mNumberChannelDescriptions, room); ++index) {
            labels.push_back(layout.mChannelDescriptions[index].mChannelLabel);
        }
        return labels;
    }
    case kAudioChannelLayoutTag_UseChannelBitmap:
        return expand(kAudioFormatProperty_ChannelLayoutForBitmap, layout.mChannelBitmap);
    default:
        return expand(kAudioFormatProperty_ChannelLayoutForTag, layout.mChannelLayoutTag);
    }
}

std::vector<AudioChannelLabel> labelsForTag(AudioChannelLayoutTag tag, UInt32 channels) {
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = tag;
    std::vector<AudioChannelLabel> labels = layoutLabels(layout, sizeof layout);
    // A tag that cannot be expanded gives an empty list, so it takes this path too unless channels
    // is 0.
    if (labels.size() != channels) {
        layout.mChannelLayoutTag = platform::audio::internal::defaultLayoutTag(channels);
        labels = layoutLabels(layout, sizeof layout);
    }
    return labels;
}

std::vector<std::vector<double>> mixGains(const std::vector<AudioChannelLabel> &output,
                                          const std::vector<AudioChannelLabel> &source) {
    std::vector<std::vector<double>> gains(output.size(), std::vector<double>(source.size(), 0.0));
    // channelOf gives -1 for a missing label, so max picks whichever of the two is present.
    const ptrdiff_t centre =
        std::max(channelOf(output, kAudioChannelLabel_Center), channelOf(output, kAudioChannelLabel_Mono));
    const ptrdiff_t left = channelOf(output, kAudioChannelLabel_Left);
    const ptrdiff_t right = channelOf(output, kAudioChannelLabel_Right);
    for (size_t channel = 0; channel < source.size(); ++channel) {
        const AudioChannelLabel label = source[channel];
        const ptrdiff_t same = channelOf(output, label);
        const bool discrete = (label >> 16) == (kAudioChannelLabel_Discrete_0 >> 16);
        if (label == kUnused) {
            continue;
        }
        if (same >= 0) {
            gains[size_t(same)][channel] = 1.0;
        } else if (discrete) {
            // Label 0x10002 has index 2; with a two-channel output it is dropped and does not fall
            // through to the centre.
            if (const size_t index = label & 0xFFFFu; index < output.size()) {
                gains[index][channel] = 1.0;
            }
        } else if (centre >= 0) {
            gains[size_t(centre)][channel] = 1.0;
        } else if (left >= 0 && right >= 0) {
            // 0.7071 in each of two channels keeps the power, as the squares add up to 1. The rows
            // are not normalised: with L, R, C, LFE, Ls, Rs into stereo, the left row sums to 1 +
            // 4 × 0.7071, about 3.83.
            gains[size_t(left)][channel] = M_SQRT1_2;
            gains[size_t(right)][channel] = M_SQRT1_2;
        }
    }
    return gains;
}

} // namespace platform::movies::internal
