/*
 * Steps through a sample table by keeping an index into each run-length table, which advance()
 * moves along with the sample, so that the getters only look up the current entry.
 */
#include "platform/movies/internal/SampleCursor.h"

namespace platform::movies::internal {

SampleCursor::SampleCursor(const SampleTable &table) : m_table(table) {
    if (!done()) {
        enterChunk();
    }
}

void SampleCursor::enterChunk() {
    m_offset = m_table.chunkOffsets[m_chunk];
    m_inChunk = 0;
}

uint32_t SampleCursor::size() const {
    return m_table.constantSize != 0 ? m_table.constantSize : m_table.sizes[m_sample];
}

int32_t SampleCursor::displayOffset() const {
    return m_offsetRun < m_table.displayOffsets.size() ? m_table.displayOffsets[m_offsetRun].offset : 0;
}

bool SampleCursor::isSync() const {
    // syncSamples counts from 1 and m_sample from 0, so an entry of 1 marks sample 0.
    return !m_table.hasSyncSamples ||
           (m_nextSync < m_table.syncSamples.size() && m_table.syncSamples[m_nextSync] == m_sample + 1);
}

void SampleCursor::advance() {
    // Both are read before the indexes move, since size() and duration() look up the current
    // sample.
    const uint32_t size = this->size();
    const int32_t duration = this->duration();
    if (m_table.hasSyncSamples && m_nextSync < m_table.syncSamples.size() &&
        m_table.syncSamples[m_nextSync] <= m_sample + 1) {
        ++m_nextSync;
    }
    if (m_offsetRun < m_table.displayOffsets.size() && ++m_inOffsetRun == m_table.displayOffsets[m_offsetRun].count) {
        ++m_offsetRun;
        m_inOffsetRun = 0;
    }
    ++m_sample;
    m_start += duration;
    // The last time run is never left, so duration() keeps a valid index.
    if (++m_inTimeRun == m_table.times[m_timeRun].count && m_timeRun + 1 < m_table.times.size()) {
        ++m_timeRun;
        m_inTimeRun = 0;
    }
    // No chunk need follow the last sample, so the chunk tables stay untouched here.
    if (done()) {
        return;
    }
    m_offset += size;
    if (++m_inChunk < m_table.chunkRuns[m_chunkRun].samplesPerChunk) {
        return;
    }
    ++m_chunk;
    if (m_chunkRun + 1 < m_table.chunkRuns.size() && m_chunk >= m_table.chunkRuns[m_chunkRun + 1].firstChunk) {
        ++m_chunkRun;
    }
    enterChunk();
}

} // namespace platform::movies::internal
