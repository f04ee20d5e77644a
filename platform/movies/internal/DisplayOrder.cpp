#include "platform/movies/internal/DisplayOrder.h"

#include "platform/movies/internal/SampleCursor.h"

#include <algorithm>
#include <numeric>

namespace platform::movies::internal {

DisplayOrder::DisplayOrder(const SampleTable &table) {
    m_displayTimes.reserve(table.sampleCount);
    for (SampleCursor cursor(table); !cursor.done(); cursor.advance()) {
        const int64_t shown = cursor.start() + cursor.displayOffset();
        m_displayTimes.push_back(shown);
        m_end = std::max(m_end, shown + cursor.duration());
    }
    m_samplesByTime.resize(m_displayTimes.size());
    std::iota(m_samplesByTime.begin(), m_samplesByTime.end(), uint64_t(0));
    std::stable_sort(m_samplesByTime.begin(), m_samplesByTime.end(),
                     [this](uint64_t a, uint64_t b) { return m_displayTimes[a] < m_displayTimes[b]; });
    m_sortedTimes.reserve(m_samplesByTime.size());
    for (const uint64_t sample : m_samplesByTime) {
        m_sortedTimes.push_back(m_displayTimes[sample]);
    }
    m_everySampleSyncs = !table.hasSyncSamples;
    for (const uint32_t sync : table.syncSamples) {
        if (sync >= 1 && sync <= m_displayTimes.size()) {
            m_syncSamples.push_back(sync - 1u);
        }
    }
}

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
