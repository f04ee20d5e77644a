/*
 * Lays out and writes a flattened movie file in a single forward pass. chunksOf regroups each
 * track's samples into new chunks, writeOrder arranges the chunks of all tracks, and placeChunks
 * turns that order into file offsets, which the atom builders then store. writeSamples copies the
 * sample bytes in the same order, so the plans and the order must not change once the offsets are
 * set. SampleCursor walks a source table both for planning and for copying. The atom builders
 * return big-endian byte strings that are nested by concatenation.
 */
#include "platform/movies/internal/MovieWriter.h"

#include "platform/movies/Movies.h"
#include "platform/movies/internal/DataHandlerSink.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::movies::internal {

namespace {

// The bytes of sound and video a chunk gathers when interleaving.
constexpr double kChunkSeconds = 0.5;
// The most bytes read from a source at once.
constexpr size_t kReadBlock = 1 << 20;

// Packs four characters with the first in the top byte, so put32 writes them back in reading
// order. The uint8_t casts keep a character above 0x7F from spreading its sign over the other
// bytes.
constexpr OSType code(const char (&text)[5]) {
    return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 | OSType(uint8_t(text[2])) << 8 |
           OSType(uint8_t(text[3]));
}

// Stores the low 16 bits, high byte first, and drops the rest. A negative value cast to uint32_t
// therefore keeps its 16-bit form: -1 becomes FF FF.
void put16(std::string &out, uint32_t value) {
    out += char(value >> 8);
    out += char(value);
}
void put32(std::string &out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}
void put64(std::string &out, uint64_t value) {
    put32(out, uint32_t(value >> 32));
    put32(out, uint32_t(value));
}

// The size field counts its own 8-byte header, so an empty payload gives a size of 8.
std::string atom(OSType type, const std::string &payload) {
    std::string out;
    put32(out, uint32_t(payload.size() + 8));
    put32(out, type);
    return out + payload;
}

// The version takes the top byte of versionAndFlags and the flags the lower 24 bits.
std::string fullAtom(OSType type, uint32_t versionAndFlags, const std::string &payload) {
    std::string body;
    put32(body, versionAndFlags);
    return atom(type, body + payload);
}

// Walks a sample table in order, a span at a time: the samples from the
// current one that share its chunk and its time run, so they lie side by
// side in the source and share a duration and a description.
class SampleCursor {
  public:
    // The cursor keeps a reference to the table, which must outlive it. A table without chunk runs
    // or offsets starts out at its end, so chunksOf plans no samples for it.
    explicit SampleCursor(const SampleTable &table) : m_table(table) {
        if (table.chunkRuns.empty() || table.chunkOffsets.empty()) {
            m_sample = table.sampleCount;
            return;
        }
        m_chunkLeft = table.chunkRuns.front().samplesPerChunk;
        // firstChunk counts from 0 here and indexes chunkOffsets directly; sampleTable adds the 1
        // that the file format wants.
        m_chunk = table.chunkRuns.front().firstChunk;
        m_offset = m_chunk < table.chunkOffsets.size() ? table.chunkOffsets[m_chunk] : 0;
        nextTimeRun();
    }

    // A broken cursor counts as ended, which stops the loops over it. chunksOf then plans fewer
    // samples than the table claims, and writeMovie reports that as invalidMedia.
    bool atEnd() const { return m_sample >= m_table.sampleCount || m_broken; }
    uint64_t firstSample() const { return m_sample; }
    // False when the table ran out of chunks or times before its samples.
    bool complete() const { return !m_broken; }
    uint64_t offset() const { return m_offset; }
    // In media time units, summed from the durations of the samples passed so far.
    int64_t start() const { return m_start; }
    int32_t duration() const { return m_timeRun < m_table.times.size() ? m_table.times[m_timeRun].duration : 0; }
    // Counts from 0. It reads chunkRuns unchecked, so ask only while atEnd() is false.
    uint32_t descriptionIndex() const { return m_table.chunkRuns[m_chunkRun].descriptionIndex; }
    // With 10 samples left in the time run, 4 in the chunk and 100 in the table, the span is 4.
    uint64_t span() const { return std::min({m_timeLeft, m_chunkLeft, m_table.sampleCount - m_sample}); }
    // Sums from the current sample onward, so count must not reach past the samples left in the
    // table.
    uint64_t bytesOf(uint64_t count) const {
        if (m_table.constantSize != 0) {
            return count * m_table.constantSize;
        }
        uint64_t bytes = 0;
        for (uint64_t sample = m_sample; sample < m_sample + count; ++sample) {
            bytes += m_table.sizes[sample];
        }
        return bytes;
    }

    // Moves on by count samples of the current span.
    void advance(uint64_t count) {
        // The bytes and the duration are taken before m_sample and m_timeRun move, since both are
        // looked up at the current position.
        m_offset += bytesOf(count);
        m_start += int64_t(count) * duration();
        m_sample += count;
        m_timeLeft -= count;
        m_chunkLeft -= count;
        // m_sample has already moved on, so a time run or chunk that ends exactly with the last
        // sample does not mark the cursor broken.
        if (m_timeLeft == 0) {
            ++m_timeRun;
            nextTimeRun();
        }
        if (m_chunkLeft == 0) {
            nextChunk();
        }
    }

  private:
    // Runs with a count of 0 are skipped, as they would give an empty span and stop the walk from
    // moving on.
    void nextTimeRun() {
        while (m_timeRun < m_table.times.size() && m_table.times[m_timeRun].count == 0) {
            ++m_timeRun;
        }
        m_timeLeft = m_timeRun < m_table.times.size() ? m_table.times[m_timeRun].count : 0;
        m_broken = m_broken || (m_timeLeft == 0 && m_sample < m_table.sampleCount);
    }

    // A chunk run holds until the chunk at which the next run starts, and the last run holds for
    // all chunks after that. With runs starting at chunks 0 and 3, chunks 0 to 2 use the first
    // run.
    void nextChunk() {
        ++m_chunk;
        if (m_chunkRun + 1 < m_table.chunkRuns.size() && m_chunk >= m_table.chunkRuns[m_chunkRun + 1].firstChunk) {
            ++m_chunkRun;
        }
        m_chunkLeft = m_table.chunkRuns[m_chunkRun].samplesPerChunk;
        if (m_chunk < m_table.chunkOffsets.size()) {
            // Chunks need not follow each other in the source, so the offset is taken afresh
            // rather than carried on from the previous chunk.
            m_offset = m_table.chunkOffsets[m_chunk];
        } else {
            m_broken = m_broken || m_sample < m_table.sampleCount;
        }
    }

    const SampleTable &m_table;
    uint64_t m_sample = 0;
    int64_t m_start = 0;
    uint64_t m_offset = 0;
    size_t m_timeRun = 0;
    uint64_t m_timeLeft = 0;
    size_t m_chunkRun = 0;
    uint64_t m_chunk = 0;
    uint64_t m_chunkLeft = 0;
    bool m_broken = false;
};

// One chunk of a track in the new file.
struct Chunk {
    // Counts from 0 over the track's samples, which keep their numbers because no sample is left
    // out or reordered within a track.
    uint64_t firstSample;
    uint32_t count;
    uint32_t descriptionIndex;
    uint64_t offset = 0; // in the new file
    uint64_t bytes = 0;
};

// Points into the movie without owning the track, so the movie must outlive the plan.
struct TrackPlan {
    const TrackRecord *track;
    std::vector<Chunk> chunks;
};

// Source chunk boundaries vanish here: spans are added to the open chunk until the description
// changes or, when interleaving, half a second has passed. A disabled track that is left out gets
// no plan, so neither its samples nor its 'trak' is written.
std::vector<TrackPlan> chunksOf(const MovieRecord &movie, long flags) {
    std::vector<TrackPlan> plans;
    const bool interleave = (flags & flattenDontInterleaveFlatten) == 0;
    for (const auto &track : movie.tracks) {
        if (track->media == nullptr || ((flags & flattenActiveTracksOnly) != 0 && !track->enabled)) {
            continue;
        }
        TrackPlan plan{track.get(), {}};
        const MediaRecord &media = *track->media;
        // Half a second in media units: 300 at a time scale of 600.
        const auto span = int64_t(kChunkSeconds * media.timeScale);
        int64_t chunkStart = 0;
        for (SampleCursor cursor(media.samples); !cursor.atEnd();) {
            // A chunk names one description for all its samples, so a change of description opens
            // a new chunk even without interleaving.
            const bool fresh = plan.chunks.empty() ||
                               plan.chunks.back().descriptionIndex != cursor.descriptionIndex() ||
                               (interleave && cursor.start() - chunkStart >= span);
            if (fresh) {
                plan.chunks.push_back(Chunk{cursor.firstSample(), 0, cursor.descriptionIndex()});
                chunkStart = cursor.start();
            }
            uint64_t count = cursor.span();
            if (interleave && cursor.duration() > 0) {
                // The number of samples needed to reach the chunk's end, rounded up. With a span
                // of 300 and samples of 40, a new chunk takes (300 + 39) / 40 = 8 samples and ends
                // at 320, where the next one starts.
                const uint64_t toEnd =
                    uint64_t(chunkStart + span - cursor.start() + cursor.duration() - 1) / uint64_t(cursor.duration());
                // The lower bound of 1 keeps the loop moving when the span rounds down to 0, as it
                // does at a time scale of 1.
                count = std::clamp<uint64_t>(toEnd, 1, count);
            }
            plan.chunks.back().count += uint32_t(count);
            plan.chunks.back().bytes += cursor.bytesOf(count);
            cursor.advance(count);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The chunks of every track in the order they are written: by start time
// when interleaving, else track after track.
std::vector<std::pair<size_t, size_t>> writeOrder(const std::vector<TrackPlan> &plans, long flags) {
    // Each pair holds an index into plans and an index into that plan's chunks.
    std::vector<std::pair<size_t, size_t>> order;
    for (size_t track = 0; track < plans.size(); ++track) {
        for (size_t chunk = 0; chunk < plans[track].chunks.size(); ++chunk) {
            order.emplace_back(track, chunk);
        }
    }
    if ((flags & flattenDontInterleaveFlatten) == 0) {
        // Tracks can have different time scales, so starts are compared in seconds rather than in
        // media units. The scale is held to at least 1 to keep the division defined.
        auto seconds = [&](const std::pair<size_t, size_t> &at) {
            const MediaRecord &media = *plans[at.first].track->media;
            int64_t start = 0;
            int32_t duration = 0;
            media.samples.timeOf(plans[at.first].chunks[at.second].firstSample, start, duration);
            return double(start) / double(std::max(media.timeScale, 1));
        };
        // Stable, so chunks with equal starts stay in track order and, within a track, in sample
        // order, which the cursors in writeSamples rely on.
        std::stable_sort(order.begin(), order.end(),
                         [&](const auto &left, const auto &right) { return seconds(left) < seconds(right); });
    }
    return order;
}

// No items means no 'udta' atom, and the empty string adds nothing where the caller joins it.
std::string userData(const UserDataRecord &data) {
    std::string items;
    for (const UserDataItem &item : data.items) {
        items += atom(item.type, std::string(item.bytes.begin(), item.bytes.end()));
    }
    return items.empty() ? std::string() : atom(code("udta"), items);
}

std::string matrix(const int32_t (&values)[9]) {
    std::string out;
    for (const int32_t value : values) {
        put32(out, uint32_t(value));
    }
    return out;
}

// 'ctts' when samples are shown out of decode order; version 1 holds
// negative offsets.
std::string displayOffsets(const SampleTable &samples) {
    if (samples.displayOffsets.empty()) {
        return {};
    }
    std::string runs;
    put32(runs, uint32_t(samples.displayOffsets.size()));
    bool negative = false;
    for (const OffsetRun &run : samples.displayOffsets) {
        put32(runs, run.count);
        put32(runs, uint32_t(run.offset));
        negative |= run.offset < 0;
    }
    return fullAtom(code("ctts"), negative ? 0x01000000 : 0, runs);
}

// 'stss' when not every sample is a sync sample.
std::string syncSamples(const SampleTable &samples) {
    // The flag decides, not the list: without a 'stss' atom readers take every sample as a sync
    // sample, while a set flag with an empty list writes a table of 0 entries, which says that
    // none is.
    if (!samples.hasSyncSamples) {
        return {};
    }
    std::string numbers;
    put32(numbers, uint32_t(samples.syncSamples.size()));
    for (const uint32_t number : samples.syncSamples) {
        put32(numbers, number);
    }
    return fullAtom(code("stss"), 0, numbers);
}

// Times, sizes, display offsets and sync samples come from the source table unchanged, since
// samples keep their order. The chunk runs and offsets are rebuilt from the plan.
std::string sampleTable(const TrackPlan &plan, bool wideOffsets) {
    const MediaRecord &media = *plan.track->media;
    std::string descriptions;
    put32(descriptions, uint32_t(media.descriptions.size()));
    for (const StoredDescription &description : media.descriptions) {
        std::string stored(description.stored.begin(), description.stored.end());
        if (stored.size() >= 16) {
            // Bytes 14 and 15 of a sample description hold its data reference index, big-endian.
            // The copy is pointed at entry 1, the only one mediaAtom writes, whatever reference
            // the source used.
            stored[14] = 0;
            stored[15] = 1; // the one self-reference
        }
        descriptions += stored;
    }
    std::string times;
    put32(times, uint32_t(media.samples.times.size()));
    for (const TimeRun &run : media.samples.times) {
        put32(times, run.count);
        put32(times, uint32_t(run.duration));
    }
    std::string runs;
    std::string offsets;
    uint32_t runCount = 0;
    for (size_t index = 0; index < plan.chunks.size(); ++index) {
        const Chunk &chunk = plan.chunks[index];
        // A 'stsc' entry is written only where the count or the description changes. Chunks of 8,
        // 8 and 5 samples with description 0 give the entries (1, 8, 1) and (3, 5, 1), as the file
        // counts chunks and descriptions from 1.
        if (index == 0 || chunk.count != plan.chunks[index - 1].count ||
            chunk.descriptionIndex != plan.chunks[index - 1].descriptionIndex) {
            put32(runs, uint32_t(index + 1));
            put32(runs, chunk.count);
            put32(runs, chunk.descriptionIndex + 1);
            ++runCount;
        }
        if (wideOffsets) {
            put64(offsets, chunk.offset);
        } else {
            // The cast loses nothing in the final atom, because writeMovie asks for wide offsets
            // once the end of the data passes 32 bits.
            put32(offsets, uint32_t(chunk.offset));
        }
    }
    std::string sizes;
    put32(sizes, media.samples.constantSize);
    put32(sizes, uint32_t(media.samples.sampleCount));
    // A nonzero constant size stands for every sample, and the table of sizes is left out.
    if (media.samples.constantSize == 0) {
        for (const uint32_t size : media.samples.sizes) {
            put32(sizes, size);
        }
    }
    std::string chunkCount;
    put32(chunkCount, uint32_t(plan.chunks.size()));
    std::string runHeader;
    put32(runHeader, runCount);
    return atom(code("stbl"), fullAtom(code("stsd"), 0, descriptions) + fullAtom(code("stts"), 0, times) +
                                  displayOffsets(media.samples) + syncSamples(media.samples) +
                                  fullAtom(code("stsc"), 0, runHeader + runs) + fullAtom(code("stsz"), 0, sizes) +
                                  fullAtom(wideOffsets ? code("co64") : code("stco"), 0, chunkCount + offsets));
}

// Builds 'mdia' from its header, its handler and 'minf', which ends with the sample table. The
// leading 8 zero bytes of the header are the creation and modification times.
std::string mediaAtom(const TrackPlan &plan, bool wideOffsets) {
    const MediaRecord &media = *plan.track->media;
    std::string header(8, '\0');
    put32(header, uint32_t(media.timeScale));
    // The version 0 header has a 32-bit duration, so a longer one is held at the largest value
    // instead of wrapping.
    put32(header, uint32_t(std::min<int64_t>(media.samples.duration(), UINT32_MAX)));
    put16(header, media.language);
    put16(header, 0);
    std::string handler;
    put32(handler, code("mhlr"));
    put32(handler, media.mediaType);
    handler += std::string(13, '\0');
    std::string mediaHeader;
    if (media.mediaType == VideoMediaType) {
        mediaHeader = fullAtom(code("vmhd"), 1, std::string(8, '\0'));
    } else if (media.mediaType == SoundMediaType) {
        // Sound and video have media headers of their own; any other media type gets the generic
        // 'gmhd'.
        mediaHeader = fullAtom(code("smhd"), 0, std::string(4, '\0'));
    } else {
        std::string info;
        put16(info, 0x40);
        info += std::string(6, '\x80');
        info += std::string(4, '\0');
        mediaHeader = atom(code("gmhd"), fullAtom(code("gmin"), 0, info));
    }
    std::string dataHandler;
    put32(dataHandler, code("dhlr"));
    put32(dataHandler, code("alis"));
    dataHandler += std::string(13, '\0');
    // One entry with flag 1 and no payload, which marks the data as lying in this same file. The
    // descriptions in sampleTable refer to it by the index 1.
    std::string references;
    put32(references, 1);
    const std::string information =
        mediaHeader + fullAtom(code("hdlr"), 0, dataHandler) +
        atom(code("dinf"), fullAtom(code("dref"), 0, references + fullAtom(code("alis"), 1, ""))) +
        sampleTable(plan, wideOffsets);
    return atom(code("mdia"), fullAtom(code("mdhd"), 0, header) + fullAtom(code("hdlr"), 0, handler) +
                                  atom(code("minf"), information));
}

// The header fields must keep this order and width: they come to 80 bytes, which makes a 'tkhd' of
// 92 with its size, type, version and flags.
std::string trackAtom(const TrackPlan &plan, bool wideOffsets) {
    const TrackRecord &track = *plan.track;
    std::string header(8, '\0');
    put32(header, track.trackID);
    put32(header, 0);
    put32(header, uint32_t(std::min<int64_t>(trackDuration(track), UINT32_MAX)));
    header += std::string(8, '\0');
    // put16 keeps the low half, so a negative layer is stored in its 16-bit form.
    put16(header, uint32_t(track.layer));
    put16(header, uint32_t(track.alternateGroup));
    put16(header, uint32_t(track.volume));
    put16(header, 0);
    header += matrix(track.matrix);
    put32(header, uint32_t(track.width));
    put32(header, uint32_t(track.height));
    std::string edits;
    if (track.hasEdits) {
        std::string entries;
        put32(entries, uint32_t(track.edits.size()));
        for (const Edit &edit : track.edits) {
            // Edit durations are stored in the movie's time scale while the media time stays in
            // the media's, so only the duration is rescaled.
            put32(entries, uint32_t(rescale(edit.duration, edit.durationScale, track.movie->timeScale)));
            put32(entries, uint32_t(edit.mediaTime));
            put32(entries, uint32_t(edit.rate));
        }
        edits = atom(code("edts"), fullAtom(code("elst"), 0, entries));
    }
    std::string references;
    for (const TrackReference &reference : track.references) {
        std::string ids;
        for (const uint32_t id : reference.trackIDs) {
            put32(ids, id);
        }
        references += atom(reference.type, ids);
    }
    // The wrapper is added only when there are references, so a track without them has no 'tref'.
    if (!references.empty()) {
        references = atom(code("tref"), references);
    }
    // The two values differ in the lowest bit alone, which marks the track as enabled.
    return atom(code("trak"), fullAtom(code("tkhd"), track.enabled ? 0xF : 0xE, header) + edits + references +
                                  mediaAtom(plan, wideOffsets) + userData(track.userData));
}

// Called once or twice to measure and once more for the final bytes. While measuring, the chunk
// offsets are still 0, which leaves the size unchanged.
std::string movieAtom(const MovieRecord &movie, const std::vector<TrackPlan> &plans, bool wideOffsets) {
    std::string header(8, '\0');
    put32(header, uint32_t(movie.timeScale));
    put32(header, uint32_t(std::min<int64_t>(movieDuration(movie), UINT32_MAX)));
    put32(header, uint32_t(movie.preferredRate));
    put16(header, uint32_t(movie.preferredVolume));
    header += std::string(10, '\0');
    header += matrix(movie.matrix);
    header += std::string(24, '\0');
    put32(header, movie.nextTrackID);
    std::string tracks;
    for (const TrackPlan &plan : plans) {
        tracks += trackAtom(plan, wideOffsets);
    }
    return atom(code("moov"), fullAtom(code("mvhd"), 0, header) + tracks + userData(movie.userData));
}

// The payload is 12 bytes, so the atom is 20 bytes long and the sample data can never start before
// byte 28.
std::string fileType() {
    std::string payload;
    put32(payload, code("qt  "));
    put32(payload, 0x20050300);
    put32(payload, code("qt  "));
    return atom(code("ftyp"), payload);
}

// Gives every chunk its offset, the data starting at dataStart.
void placeChunks(std::vector<TrackPlan> &plans, const std::vector<std::pair<size_t, size_t>> &order,
                 uint64_t dataStart) {
    // Chunks are packed without gaps in the given order, so writeSamples must be handed the same
    // order or the stored offsets would point at other samples.
    uint64_t at = dataStart;
    for (const auto &[track, chunk] : order) {
        plans[track].chunks[chunk].offset = at;
        at += plans[track].chunks[chunk].bytes;
    }
}

// Reference indexes count from 1, and 0 stands for none. An index out of range gives null, which
// writeSamples reports as couldNotResolveDataRef.
const ByteSource *sourceOf(const MediaRecord &media, uint32_t descriptionIndex) {
    const uint16_t reference =
        descriptionIndex < media.descriptions.size() ? media.descriptions[descriptionIndex].dataRefIndex() : 0;
    return reference == 0 || reference > media.dataReferences.size()
               ? nullptr
               : media.dataReferences[reference - 1u].source.get();
}

// Copies the chunks' bytes in the written order, each track read on by its
// own cursor, a span (at most a block) per read and write.
OSErr writeSamples(DataHandlerSink &output, const std::vector<TrackPlan> &plans,
                   const std::vector<std::pair<size_t, size_t>> &order) {
    // The cursors persist across the whole order, one per plan, so each track's chunks must come
    // up in sample order.
    std::vector<SampleCursor> cursors;
    for (const TrackPlan &plan : plans) {
        cursors.emplace_back(plan.track->media->samples);
    }
    std::vector<unsigned char> bytes;
    for (const auto &[trackIndex, chunkIndex] : order) {
        const MediaRecord &media = *plans[trackIndex].track->media;
        SampleCursor &cursor = cursors[trackIndex];
        for (uint64_t left = plans[trackIndex].chunks[chunkIndex].count; left > 0;) {
            const ByteSource *source = cursor.atEnd() ? nullptr : sourceOf(media, cursor.descriptionIndex());
            if (source == nullptr) {
                return couldNotResolveDataRef;
            }
            uint64_t count = std::min(left, cursor.span());
            if (media.samples.constantSize != 0) {
                // Samples of 4 bytes go 262144 at a time. The lower bound of 1 lets a sample
                // larger than a block through whole.
                count = std::clamp<uint64_t>(kReadBlock / media.samples.constantSize, 1, count);
            }
            bytes.resize(size_t(cursor.bytesOf(count)));
            if (!source->read(cursor.offset(), bytes.data(), bytes.size())) {
                return couldNotResolveDataRef;
            }
            if (const OSErr status = output.write(bytes.data(), bytes.size()); status != noErr) {
                return status;
            }
            // The cursor moves only after the bytes are written, because the offset and size above
            // belong to its old position.
            cursor.advance(count);
            left -= count;
        }
    }
    return noErr;
}

// Writes the movie through a sink open for writing: noErr, invalidMedia for
// a sample table whose chunks or times end before its samples,
// couldNotResolveDataRef for a sample whose bytes cannot be read, or the
// sink's first failure.
OSErr writeMovie(const MovieRecord &movie, long flags, DataHandlerSink &output) {
    std::vector<TrackPlan> plans = chunksOf(movie, flags);
    for (const TrackPlan &plan : plans) {
        uint64_t planned = 0;
        for (const Chunk &chunk : plan.chunks) {
            planned += chunk.count;
        }
        // A table whose chunks or times end before its samples.
        if (planned != plan.track->media->samples.sampleCount) {
            return invalidMedia;
        }
    }
    const auto order = writeOrder(plans, flags);
    uint64_t dataBytes = 0;
    for (const TrackPlan &plan : plans) {
        for (const Chunk &chunk : plan.chunks) {
            dataBytes += chunk.bytes;
        }
    }
    const std::string type = fileType();
    const bool moovFirst = (flags & flattenDataMoovFirst) != 0;
    // The atom's 32-bit size includes its 8-byte header, so the header is counted before deciding.
    // The large form has a 16-byte header.
    const bool largeData = dataBytes + 8 > UINT32_MAX;
    const uint64_t dataHeader = largeData ? 16 : 8;
    // The movie atom's size does not depend on the offsets it holds, only on
    // whether they are wide.
    const size_t narrowMovie = movieAtom(movie, plans, false).size();
    // The end of the sample data if offsets were narrow. If that fits in 32 bits, every chunk
    // offset does too; if not, wide offsets are chosen and the larger movie atom is measured for
    // the placement.
    const uint64_t lastData = type.size() + (moovFirst ? narrowMovie : 0) + dataHeader + dataBytes;
    const bool wideOffsets = lastData > UINT32_MAX;
    const size_t movieSize = wideOffsets ? movieAtom(movie, plans, true).size() : narrowMovie;
    placeChunks(plans, order, type.size() + (moovFirst ? movieSize : 0) + dataHeader);
    // Built again now that placeChunks has filled in the offsets; the earlier atoms served only
    // for their size.
    const std::string moov = movieAtom(movie, plans, wideOffsets);
    std::string mdat;
    if (largeData) {
        // A size of 1 announces that the real size follows the type as 64 bits.
        put32(mdat, 1);
        put32(mdat, code("mdat"));
        put64(mdat, dataBytes + 16);
    } else {
        put32(mdat, uint32_t(dataBytes + 8));
        put32(mdat, code("mdat"));
    }
    // The pieces go out in the order assumed by the offsets, and after a failure nothing more is
    // written.
    OSErr status = output.write(type.data(), type.size());
    if (status == noErr && moovFirst) {
        status = output.write(moov.data(), moov.size());
    }
    if (status == noErr) {
        status = output.write(mdat.data(), mdat.size());
    }
    if (status == noErr) {
        status = writeSamples(output, plans, order);
    }
    if (status == noErr && !moovFirst) {
        status = output.write(moov.data(), moov.size());
    }
    return status;
}

} // namespace

OSErr flattenMovie(const MovieRecord &movie, long flags, Handle dataRef, OSType dataRefType, OSType creator,
                   long createMovieFileFlags) {
    constexpr OSType kMPEGMediaType = 0x4D504547; // 'MPEG'
    // All tracks are checked, including disabled ones that the flags would leave out, and the
    // movie is refused before the output is opened.
    for (const auto &track : movie.tracks) {
        if (track->media != nullptr && track->media->mediaType == kMPEGMediaType) {
            return paramErr;
        }
    }
    DataHandlerSink output;
    const bool deleteExisting = (createMovieFileFlags & createMovieFileDeleteCurFile) != 0;
    if (const OSErr status = output.open(dataRef, dataRefType, creator, deleteExisting)) {
        return status;
    }
    const OSErr status = writeMovie(movie, flags, output);
    // The sink is finished only after a complete write; otherwise the writing error is returned as
    // it is.
    return status == noErr ? output.finish() : status;
}

} // namespace platform::movies::internal
