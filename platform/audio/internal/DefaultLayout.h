// The channel layout a channel count gets when nothing names one: mono,
// stereo, MPEG 3.0 to 5.1 in order A, else that many discrete channels.
#pragma once

#include "platform/audio/AudioFormat.h"

namespace platform::audio::internal {

inline AudioChannelLayoutTag defaultLayoutTag(UInt32 channels) {
    constexpr AudioChannelLayoutTag kByCount[] = {
        kAudioChannelLayoutTag_Mono,       kAudioChannelLayoutTag_Stereo,     kAudioChannelLayoutTag_MPEG_3_0_A,
        kAudioChannelLayoutTag_MPEG_4_0_A, kAudioChannelLayoutTag_MPEG_5_0_A, kAudioChannelLayoutTag_MPEG_5_1_A,
    };
    if (channels >= 1 && channels <= 6) {
        return kByCount[channels - 1];
    }
    return kAudioChannelLayoutTag_DiscreteInOrder | (channels & 0xFFFFu);
}

} // namespace platform::audio::internal
