// tessik::CAudioSampleInfo: a linear-PCM audio format: sample rate, channels,
// bits per sample, the rate as a whole number, float or integer samples, and
// a channel-layout tag (high 16 bits the layout, low 16 bits the channels).
//
// The five-value constructor and set() mark the info valid and give it the
// default layout of its channel count (mono, stereo, MPEG 3.0 to 5.1 order
// A, else that many discrete channels); float samples of fewer than 32 bits
// throw CParamException "float samples need 32 or more bits, got %d" (set
// leaves the info not valid). The text form is "%lf %d %d %d %c %d" (rate,
// channels, bits, whole rate, Y or N for float, tag), "NONE" when not valid;
// reading it takes what it can: four fields make a valid integer info, a
// fifth 'Y' makes it float, a sixth sets the tag; fewer leave it not valid.
// toSoundDescription throws CParamException with the toolkit's status as
// error and "error: KestoSoundDescriptionCreate failed: %d". A plain value.
#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/movies/SoundDescription.h"
#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

class CAudioSampleInfo {
  public:
    CAudioSampleInfo();
    CAudioSampleInfo(double sampleRate, int channels, int bitsPerChannel, unsigned int integerRate, bool isFloat);
    // A null text or a value that is no string throws the null-reference
    // errors of CStringRef.
    explicit CAudioSampleInfo(const CStringRef &text);

    void set(double sampleRate, int channels, int bitsPerChannel, unsigned int integerRate, bool isFloat);
    void setDefaultLayout();
    // Takes the tag and its channel count.
    void setChannelLayout(uint32_t tag);
    uint32_t channelLayout() const { return m_layoutTag; }

    CStringRef toString() const;
    // Linear PCM, big-endian and packed: float, or signed integer samples.
    AudioStreamBasicDescription toASBD() const;
    // A new sound description of the lowest version that holds the format;
    // the caller disposes of it.
    SoundDescriptionHandle toSoundDescription() const;

    double m_sampleRate;
    int32_t m_channels;
    int32_t m_bitsPerChannel;
    uint32_t m_integerRate;
    int32_t m_isFloat;
    uint32_t m_layoutTag;
    int32_t m_valid;
};

} // namespace tessik
