/*
 * Answers where a sample's bytes are, when it plays and how long tracks and movies last, and
 * copies sample ranges between tables. The tables are run-length lists, so lookups walk or search
 * runs instead of indexing by sample. appendFrom extends each list in turn and raises sampleCount
 * only in its last step, because the earlier steps take it as the old end. Edits are converted to
 * movie time one at a time, and track and movie durations are sums and maxima of those rounded
 * lengths.
 */
#include "platform/movies/internal/MovieModel.h"

#include <algorithm>
#include <cmath>

namespace platform::movies::internal {

namespace {

// The chunk run that holds a sample: runs are ordered by firstSample.
const ChunkRun *runOf(const std::vector<ChunkRun> &runs, uint64_t sample) {
    // Finds the first run that starts after the sample and steps back one. With runs starting at
    // 0, 10 and 30, sample 12 finds 30 and gives the run at 10. Null means there are no runs or
    // the first starts later.
    auto after = std::upper_bound(runs.begin(), runs.end(), sample,
                                  [](uint64_t value, const ChunkRun &run) { return value < run.firstSample; });
    return after == runs.begin() ? nullptr : &*(after - 1);
}

uint32_t sizeOf(const SampleTable &table, uint64_t sample) {
    return table.constantSize != 0 ? table.constantSize : table.sizes[sample];
}

// Appends the display offsets of samples [first, first + count) of source
// after the table's sampleCount samples.
void appendDisplayOffsets(SampleTable &table, const SampleTable &source, uint64_t first, uint64_t count) {
    // With no offsets on either side the list stays empty, which already means zero for every
    // sample.
    if (source.displayOffsets.empty() && table.displayOffsets.empty()) {
        return;
    }
    std::vector<OffsetRun> &runs = table.displayOffsets;
    // The table's earlier samples had no offsets, so they get one explicit zero run; otherwise the
    // new runs would apply to them.
    if (runs.empty() && table.sampleCount > 0) {
        runs.push_back(OffsetRun{uint32_t(table.sampleCount), 0});
    }
    // Extends the last run while the offset matches, and starts another when it differs or the
    // 32-bit count is full.
    auto add = [&runs](uint64_t samples, int32_t offset) {
        while (samples > 0) {
            if (runs.empty() || runs.back().offset != offset || runs.back().count == UINT32_MAX) {
                runs.push_back(OffsetRun{0, offset});
            }
            const uint64_t taken = std::min<uint64_t>(samples, UINT32_MAX - runs.back().count);
            runs.back().count += uint32_t(taken);
            samples -= taken;
        }
    };
    uint64_t at = 0;
    uint64_t left = count;
    for (const OffsetRun &run : source.displayOffsets) {
        const uint64_t end = at + run.count;
        if (end > first && left > 0) {
            // Takes the overlap of this run with the wanted range. For runs of 4 and 6 samples
            // with first 2 and count 5, the first gives 4 - 2 = 2 and the second min(10 - 4, 3) =
            // 3.
            const uint64_t taken = std::min(end - std::max(at, first), left);
            add(taken, run.offset);
            left -= taken;
        }
        at = end;
    }
    add(left, 0); // samples past the source's runs have none
    if (std::all_of(runs.begin(), runs.end(), [](const OffsetRun &run) { return run.offset == 0; })) {
        runs.clear();
    }
}

// Appends the sync flags of samples [first, first + count) of source after
// the table's sampleCount samples.
void appendSyncSamples(SampleTable &table, const SampleTable &source, uint64_t first, uint64_t count) {
    if (!source.hasSyncSamples && !table.hasSyncSamples) {
        return;
    }
    // Up to now every sample was a sync sample by default. Once there is a list, they have to be
    // named in it or they would stop being sync samples.
    if (!table.hasSyncSamples) {
        table.hasSyncSamples = true;
        for (uint64_t sample = 1; sample <= table.sampleCount; ++sample) {
            table.syncSamples.push_back(uint32_t(sample));
        }
    }
    for (uint64_t sample = first; sample < first + count; ++sample) {
        if (!source.hasSyncSamples ||
            std::binary_search(source.syncSamples.begin(), source.syncSamples.end(), uint32_t(sample + 1))) {
            // Renumbers from the source to this table, counting from 1: with 3 samples here and
            // first 2, the source's sample 4 (its number 5) becomes number 3 + 2 + 1 = 6.
            // Appending in order keeps the list ascending for binary_search.
            table.syncSamples.push_back(uint32_t(table.sampleCount + (sample - first) + 1));
        }
    }
}

} // namespace

bool SampleTable::locate(uint64_t sample, SampleLocation &where) const {
    if (sample >= sampleCount) {
        return false;
    }
    const ChunkRun *run = runOf(chunkRuns, sample);
    if (run == nullptr) {
        return false;
    }
    const uint64_t intoRun = sample - run->firstSample;
    // For a run with firstChunk 2, firstSample 10 and 4 samples per chunk, sample 17 is 7 into the
    // run, so it is in chunk 3, whose first sample is 17 - 3 = 14. Its offset is that chunk's plus
    // the sizes of samples 14 to 16.
    const uint64_t chunk = run->firstChunk + intoRun / run->samplesPerChunk;
    // A run does not store how many chunks it has, so the last one is bounded only by the chunk
    // list.
    if (chunk >= chunkOffsets.size()) {
        return false;
    }
    const uint64_t firstInChunk = sample - intoRun % run->samplesPerChunk;
    uint64_t offset = chunkOffsets[chunk];
    if (constantSize != 0) {
        offset += (sample - firstInChunk) * constantSize;
    } else {
        for (uint64_t earlier = firstInChunk; earlier < sample; ++earlier) {
            offset += sizes[earlier];
        }
    }
    where = SampleLocation{offset, sizeOf(*this, sample), run->descriptionIndex};
    return true;
}

// Counts the sample down through the runs while adding up their time. With 10 samples of 100 and
// then 5 of 200, sample 12 is number 2 of the second run and starts at 1000 + 2 * 200 = 1400.
// False past the last run.
bool SampleTable::timeOf(uint64_t sample, int64_t &start, int32_t &duration) const {
    int64_t time = 0;
    for (const TimeRun &run : times) {
        if (sample < run.count) {
            start = time + int64_t(sample) * run.duration;
            duration = run.duration;
            return true;
        }
        sample -= run.count;
        time += int64_t(run.count) * run.duration;
    }
    return false;
}

bool SampleTable::sampleAt(int64_t time, uint64_t &sample) const {
    if (time < 0) {
        return false;
    }
    uint64_t first = 0;
    for (const TimeRun &run : times) {
        const int64_t span = int64_t(run.count) * run.duration;
        // A run of zero-length samples covers no time, so it is matched only at the exact moment
        // it stands at, and gives its first sample. The test also keeps the division below from
        // dividing by zero.
        if (time < span || (run.duration == 0 && time == 0)) {
            sample = first + (run.duration == 0 ? 0 : uint64_t(time / run.duration));
            return true;
        }
        time -= span;
        first += run.count;
    }
    return false;
}

int64_t SampleTable::duration() const {
    int64_t total = 0;
    for (const TimeRun &run : times) {
        total += int64_t(run.count) * run.duration;
    }
    return total;
}

// The range must lie inside the source, as the chunk loop uses the run it finds without a check.
// Media data is not touched; the new chunks point at the source's offsets.
void SampleTable::appendFrom(const SampleTable &source, uint64_t first, uint64_t count, uint32_t descriptionShift) {
    if (count == 0) {
        return;
    }
    // Both helpers number the new samples from the old sampleCount, so they run before the chunk
    // loop raises it.
    appendDisplayOffsets(*this, source, first, count);
    appendSyncSamples(*this, source, first, count);
    // These were computed for the old set of samples and are rebuilt on demand.
    displayTimes.clear();
    sortedDisplayTimes.clear();
    // Sizes: one for all while both tables agree on it.
    const bool keepConstant = source.constantSize != 0 && (sampleCount == 0 || constantSize == source.constantSize);
    // The sizes now differ, so the shared size is written out for each existing sample first: 3
    // samples of 100 become 100, 100, 100 before the source's sizes follow.
    if (!keepConstant && constantSize != 0) {
        sizes.assign(sampleCount, constantSize);
        constantSize = 0;
    }
    if (keepConstant) {
        constantSize = source.constantSize;
    } else {
        for (uint64_t sample = first; sample < first + count; ++sample) {
            sizes.push_back(sizeOf(source, sample));
        }
    }
    // Durations, run by run.
    for (uint64_t sample = first; sample < first + count;) {
        int64_t start = 0;
        int32_t duration = 0;
        source.timeOf(sample, start, duration);
        uint64_t same = 1;
        int64_t nextStart = 0;
        int32_t nextDuration = 0;
        while (sample + same < first + count && source.timeOf(sample + same, nextStart, nextDuration) &&
               nextDuration == duration) {
            ++same;
        }
        // Joins the table's last run when the duration matches and the 32-bit count has room, so
        // repeated small appends do not pile up runs.
        if (!times.empty() && times.back().duration == duration && times.back().count <= UINT32_MAX - same) {
            times.back().count += uint32_t(same);
        } else {
            times.push_back(TimeRun{uint32_t(same), duration});
        }
        sample += same;
    }
    // Chunks: each source chunk's samples inside the range become one chunk
    // starting at the first of them.
    for (uint64_t sample = first; sample < first + count;) {
        SampleLocation where{};
        source.locate(sample, where);
        const ChunkRun *run = runOf(source.chunkRuns, sample);
        // Only the first pass can start inside a chunk. With 4 samples per chunk, first 2 and
        // count 7, the passes take 2, 4 and 1 samples and make three chunks.
        const uint64_t intoChunk = (sample - run->firstSample) % run->samplesPerChunk;
        const uint64_t inChunk = std::min<uint64_t>(run->samplesPerChunk - intoChunk, first + count - sample);
        const uint32_t description = where.descriptionIndex + descriptionShift;
        if (chunkRuns.empty() || chunkRuns.back().samplesPerChunk != inChunk ||
            chunkRuns.back().descriptionIndex != description) {
            // Reads the chunk and sample counts before this chunk is added, which makes them its
            // own zero-based first chunk and first sample.
            chunkRuns.push_back(ChunkRun{uint32_t(chunkOffsets.size()), uint32_t(inChunk), description, sampleCount});
        }
        chunkOffsets.push_back(where.offset);
        sampleCount += inChunk;
        sample += inChunk;
    }
}

uint16_t StoredDescription::dataRefIndex() const {
    // The index is big-endian in bytes 14 and 15, after the size, the format and six reserved
    // bytes. An entry too short to hold it gives 0.
    return stored.size() >= 16 ? uint16_t(stored[14] << 8 | stored[15]) : 0;
}

int64_t rescale(int64_t value, int64_t fromScale, int64_t toScale) {
    // Equal scales return the value untouched, with no trip through floating point; a source scale
    // of zero or less cannot be divided by.
    if (fromScale == toScale || fromScale <= 0) {
        return value;
    }
    // 1001 units at 30000 are 20.02 at 600 and become 20; halves round away from zero.
    return int64_t(std::llround(double(value) * double(toScale) / double(fromScale)));
}

std::vector<Edit> effectiveEdits(const TrackRecord &track) {
    // An edit list that exists but is empty gives no edits, so the track lasts 0; it does not fall
    // back to the whole media.
    if (track.hasEdits) {
        return track.edits;
    }
    if (track.media == nullptr) {
        return {};
    }
    return {Edit{track.media->samples.duration(), track.media->timeScale, 0, 0x10000}};
}

std::vector<PlacedEdit> placedEdits(const TrackRecord &track) {
    std::vector<PlacedEdit> placed;
    int64_t start = 0;
    for (const Edit &edit : effectiveEdits(track)) {
        // Each length is rounded before it is added, so every edit starts exactly where the
        // previous one ends. Two edits of 1001 at 30000 in a movie at 600 are placed at 0 and 20,
        // each 20 long.
        const int64_t length = rescale(edit.duration, edit.durationScale, track.movie->timeScale);
        placed.push_back(PlacedEdit{edit, start, length});
        start += length;
    }
    return placed;
}

int64_t trackDuration(const TrackRecord &track) {
    int64_t total = 0;
    for (const Edit &edit : effectiveEdits(track)) {
        // Rounds edit by edit as placedEdits does, so the total equals the end of the last placed
        // edit.
        total += rescale(edit.duration, edit.durationScale, track.movie->timeScale);
    }
    return total;
}

int64_t movieDuration(const MovieRecord &movie) {
    // A movie without tracks lasts 0.
    int64_t longest = 0;
    for (const auto &track : movie.tracks) {
        longest = std::max(longest, trackDuration(*track));
    }
    return longest;
}

} // namespace platform::movies::internal

TrackRecord *MovieRecord::addTrack() {
    tracks.push_back(std::make_unique<TrackRecord>());
    TrackRecord *track = tracks.back().get();
    // The track points back at this movie by address, so the record must not be moved or copied
    // while it has tracks. The returned pointer stays owned by the movie and survives growth of
    // the list.
    track->movie = this;
    track->trackID = nextTrackID++;
    return track;
}
