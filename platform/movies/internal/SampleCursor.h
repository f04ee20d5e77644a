// A walk over a sample table in decode order, one sample at a time, that
// knows each sample's chunk, place, size, description, time and sync flag
// without searching the table again for every sample.
#pragma once

#include "platform/movies/internal/MovieModel.h"

namespace platform::movies::internal {

class SampleCursor {
  public:
    // At the first sample; done() at once for an empty table.
    explicit SampleCursor(const SampleTable &table);

    bool done() const { return m_sample >= m_table.sampleCount; }
    void advance();

    uint64_t sample() const { return m_sample; }
    uint64_t chunk() const { return m_chunk; }
    uint64_t offset() const { return m_offset; }
    uint32_t size() const;
    uint32_t descriptionIndex() const { return m_table.chunkRuns[m_chunkRun].descriptionIndex; }
    int64_t start() const { return m_start; }
    int32_t duration() const { return m_table.times[m_timeRun].duration; }
    int32_t displayOffset() const;
    bool isSync() const;

  private:
    void enterChunk();

    const SampleTable &m_table;
    uint64_t m_sample = 0;
    size_t m_chunkRun = 0;
    uint64_t m_chunk = 0;
    uint32_t m_inChunk = 0;
    uint64_t m_offset = 0;
    size_t m_timeRun = 0;
    uint32_t m_inTimeRun = 0;
    int64_t m_start = 0;
    size_t m_offsetRun = 0;
    uint32_t m_inOffsetRun = 0;
    size_t m_nextSync = 0;
};

} // namespace platform::movies::internal
