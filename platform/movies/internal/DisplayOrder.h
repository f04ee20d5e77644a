// A media's samples in the order they are shown: which sample a media time
// shows, where the next one starts, and what a decoder must be fed to give
// a sample back.
//
// Samples are numbered from 0 in decode order. A sample is shown from its
// display time (decode time plus display offset) until the next display
// time; the last one for its own duration. Decoding starts at a sync sample
// (every sample is one in a table without a sync list) and a decoder gives
// its frames back in display order, a closed group of samples at a time: a
// group runs from a sync sample to the next, and no sample of a later group
// is shown before one of an earlier group.
#pragma once

#include "platform/movies/internal/MovieModel.h"

#include <cstdint>
#include <vector>

namespace platform::movies::internal {

// One frame (sample) in decode order: when it is shown, for how long, and
// whether decoding may start at it.
struct FrameTiming {
    int64_t displayTime;
    int64_t duration;
    bool sync;
};

// A sample table's samples as frames.
std::vector<FrameTiming> frameTimings(const SampleTable &table);

class DisplayOrder {
  public:
    explicit DisplayOrder(const std::vector<FrameTiming> &frames);

    uint64_t sampleCount() const { return m_displayTimes.size(); }
    // The sample shown at mediaTime; false before the first display time
    // and from the end of the last sample on.
    bool sampleShownAt(int64_t mediaTime, uint64_t &sample) const;
    int64_t displayTime(uint64_t sample) const { return m_displayTimes[sample]; }
    // The least display time after mediaTime; false when none follows.
    bool nextDisplayTime(int64_t mediaTime, int64_t &time) const;
    // Until when the sample shown at mediaTime is shown: the next display
    // time, or the end of the last sample.
    int64_t shownUntil(int64_t mediaTime) const;
    // The latest sync sample at or before sample.
    uint64_t syncSampleBefore(uint64_t sample) const;
    // How many frames a decoder fed from sync sample start on gives back
    // before sample's; start must not follow sample's own sync sample.
    uint64_t framesBefore(uint64_t start, uint64_t sample) const;

  private:
    // The sync sample that starts the group after sample's (the count when
    // none).
    uint64_t nextSyncSample(uint64_t sample) const;

    std::vector<int64_t> m_displayTimes;   // by sample
    std::vector<int64_t> m_sortedTimes;    // ascending
    std::vector<uint64_t> m_samplesByTime; // the sample of each sorted time
    int64_t m_end = 0;                     // when the last shown sample ends
    bool m_everySampleSyncs = true;        // so syncSampleBefore needs no search
    std::vector<uint64_t> m_syncSamples;   // from 0, ascending
};

} // namespace platform::movies::internal
