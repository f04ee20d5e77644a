// How a source's channels reach the output's, by their labels. A label the
// output has goes to that channel; label 0 (unused) is dropped; a discrete
// label goes to the output channel of its index; any other goes to the
// output's centre or mono channel, else to left and right at -3 dB, else
// nowhere.
#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstddef>
#include <vector>

namespace platform::movies::internal {

// The labels of a layout, one per channel: its descriptions, its bitmap or
// its tag expanded; empty when the layout names none (an unknown tag).
std::vector<AudioChannelLabel> layoutLabels(const AudioChannelLayout &layout, size_t size);
// The labels of a layout tag; the default layout of channels where the tag
// names none or another count.
std::vector<AudioChannelLabel> labelsForTag(AudioChannelLayoutTag tag, UInt32 channels);

// gains[output][source]: the share of each source channel in each output
// channel.
std::vector<std::vector<double>> mixGains(const std::vector<AudioChannelLabel> &output,
                                          const std::vector<AudioChannelLabel> &source);

} // namespace platform::movies::internal
