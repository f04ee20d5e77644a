/*
 * Flattens a sample table into frame timings and indexes them two ways: by decode number, and by a
 * permutation sorted on display time. The constructor builds both and nothing changes them later,
 * so a table that has changed needs a new object. Time queries search the sorted times and map the
 * hit back to a sample; the list of sync samples then gives the group a decoder must be fed to
 * return that sample.
 */
#include "platform/movies/internal/DisplayOrder.h"

#include "platform/movies/internal/SampleCursor.h"

#include <algorithm>
#include <numeric>

namespace platform::movies::internal {

std::vector<FrameTiming> frameTimings(const SampleTable &table) {
    std::vector<FrameTiming> frames;
    frames.reserve(table.sampleCount);
    for (SampleCursor cursor(table); !cursor.done(); cursor.advance()) {
        frames.push_back(FrameTiming{cursor.start() + cursor.displayOffset(), cursor.duration(), cursor.isSync()});
    }
    return frames;
}

DisplayOrder::DisplayOrder(const std::vector<FrameTiming> &frames) {
    m_displayTimes.reserve(frames.size());
    for (const FrameTiming &frame : frames) {
        m_displayTimes.push_back(frame.displayTime);
        m_end = std::max(m_end, frame.displayTime + frame.duration);
        if (frame.sync) {
            m_syncSamples.push_back(m_displayTimes.size() - 1);
        }
    }
    m_everySampleSyncs = m_syncSamples.size() == frames.size();
    m_samplesByTime.resize(m_displayTimes.size());
    std::iota(m_samplesByTime.begin(), m_samplesByTime.end(), uint64_t(0));
    // Stable, so samples with equal display times keep their decode order and sampleShownAt picks
    // the last decoded of them.
    std::stable_sort(m_samplesByTime.begin(), m_samplesByTime.end(),
                     [this](uint64_t a, uint64_t b) { return m_displayTimes[a] < m_displayTimes[b]; });
    m_sortedTimes.reserve(m_samplesByTime.size());
    for (const uint64_t sample : m_samplesByTime) {
        m_sortedTimes.push_back(m_displayTimes[sample]);
    }
}

// With display times 0, 30, 10, 20 in decode order and durations of 10, time 15 finds 20 as the
// first later time, steps back to 10 and gives sample 2.
bool DisplayOrder::sampleShownAt(int64_t mediaTime, uint64_t &sample) const {
    const auto after = std::upper_bound(m_sortedTimes.begin(), m_sortedTimes.end(), mediaTime);
    if (after == m_sortedTimes.begin() || mediaTime >= m_end) {
        return false;
    }
    sample = m_samplesByTime[size_t(after - m_sortedTimes.begin()) - 1];
    return true;
}

bool DisplayOrder::nextDisplayTime(int64_t mediaTime, int64_t &time) const {
    const auto next = std::upper_bound(m_sortedTimes.begin(), m_sortedTimes.end(), mediaTime);
    if (next == m_sortedTimes.end()) {
        return false;
    }
    time = *next;
    return true;
}

int64_t DisplayOrder::shownUntil(int64_t mediaTime) const {
    int64_t next = 0;
    return nextDisplayTime(mediaTime, next) ? next : m_end;
}

uint64_t DisplayOrder::syncSampleBefore(uint64_t sample) const {
    if (m_everySampleSyncs) {
        return sample;
    }
    const auto after = std::upper_bound(m_syncSamples.begin(), m_syncSamples.end(), sample);
    // A sample before the first sync sample can only be decoded from the
    // start.
    return after == m_syncSamples.begin() ? 0 : *(after - 1);
}

uint64_t DisplayOrder::nextSyncSample(uint64_t sample) const {
    if (m_everySampleSyncs) {
        return sample + 1;
    }
    const auto after = std::upper_bound(m_syncSamples.begin(), m_syncSamples.end(), sample);
    return after == m_syncSamples.end() ? sampleCount() : *after;
}

// Samples between start and sample's own group count in full, as earlier groups are shown first;
// within the group only those with a lesser display time count. With times 0, 30, 10, 20 as one
// group and start 0, sample 1 has 3 frames before it.
uint64_t DisplayOrder::framesBefore(uint64_t start, uint64_t sample) const {
    const uint64_t groupStart = syncSampleBefore(sample);
    const uint64_t groupEnd = nextSyncSample(sample);
    uint64_t before = groupStart - start;
    for (uint64_t other = groupStart; other < groupEnd; ++other) {
        before += m_displayTimes[other] < m_displayTimes[sample] ? 1 : 0;
    }
    return before;
}

} // namespace platform::movies::internal
