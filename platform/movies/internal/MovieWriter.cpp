#include "platform/movies/internal/MovieWriter.h"

#include "platform/movies/Movies.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::movies::internal {

namespace {

// The bytes of sound and video a chunk gathers when interleaving.
constexpr double kChunkSeconds = 0.5;
// The most bytes written by one request.
constexpr size_t kWriteBlock = 1 << 20;

constexpr OSType code(const char (&text)[5]) {
    return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 | OSType(uint8_t(text[2])) << 8 |
           OSType(uint8_t(text[3]));
}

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

std::string atom(OSType type, const std::string &payload) {
    std::string out;
    put32(out, uint32_t(payload.size() + 8));
    put32(out, type);
    return out + payload;
}

std::string fullAtom(OSType type, uint32_t versionAndFlags, const std::string &payload) {
    std::string body;
    put32(body, versionAndFlags);
    return atom(type, body + payload);
}

// One chunk of a track in the new file.
struct Chunk {
    uint64_t firstSample;
    uint32_t count;
    uint32_t descriptionIndex;
    uint64_t offset = 0; // in the new file
    uint64_t bytes = 0;
};

struct TrackPlan {
    const TrackRecord *track;
    std::vector<Chunk> chunks;
};

std::vector<TrackPlan> chunksOf(const MovieRecord &movie, long flags) {
    std::vector<TrackPlan> plans;
    for (const auto &track : movie.tracks) {
        if (track->media == nullptr || ((flags & flattenActiveTracksOnly) != 0 && !track->enabled)) {
            continue;
        }
        TrackPlan plan{track.get(), {}};
        const MediaRecord &media = *track->media;
        const auto span = int64_t(kChunkSeconds * media.timeScale);
        int64_t chunkStart = 0;
        for (uint64_t sample = 0; sample < media.samples.sampleCount; ++sample) {
            SampleLocation where{};
            int64_t start = 0;
            int32_t duration = 0;
            media.samples.locate(sample, where);
            media.samples.timeOf(sample, start, duration);
            const bool fresh = plan.chunks.empty() || plan.chunks.back().descriptionIndex != where.descriptionIndex ||
                               ((flags & flattenDontInterleaveFlatten) == 0 && start - chunkStart >= span);
            if (fresh) {
                plan.chunks.push_back(Chunk{sample, 0, where.descriptionIndex});
                chunkStart = start;
            }
            ++plan.chunks.back().count;
            plan.chunks.back().bytes += where.size;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The chunks of every track in the order they are written: by start time
// when interleaving, else track after track.
std::vector<std::pair<size_t, size_t>> writeOrder(const std::vector<TrackPlan> &plans, long flags) {
    std::vector<std::pair<size_t, size_t>> order;
    for (size_t track = 0; track < plans.size(); ++track) {
        for (size_t chunk = 0; chunk < plans[track].chunks.size(); ++chunk) {
            order.emplace_back(track, chunk);
        }
    }
    if ((flags & flattenDontInterleaveFlatten) == 0) {
        auto seconds = [&](const std::pair<size_t, size_t> &at) {
            const MediaRecord &media = *plans[at.first].track->media;
            int64_t start = 0;
            int32_t duration = 0;
            media.samples.timeOf(plans[at.first].chunks[at.second].firstSample, start, duration);
            return double(start) / double(std::max(media.timeScale, 1));
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](const auto &left, const auto &right) { return seconds(left) < seconds(right); });
    }
    return order;
}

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

std::string sampleTable(const TrackPlan &plan, bool wideOffsets) {
    const MediaRecord &media = *plan.track->media;
    std::string descriptions;
    put32(descriptions, uint32_t(media.descriptions.size()));
    for (const StoredDescription &description : media.descriptions) {
        std::string stored(description.stored.begin(), description.stored.end());
        if (stored.size() >= 16) {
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
            put32(offsets, uint32_t(chunk.offset));
        }
    }
    std::string sizes;
    put32(sizes, media.samples.constantSize);
    put32(sizes, uint32_t(media.samples.sampleCount));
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
                                  fullAtom(code("stsc"), 0, runHeader + runs) + fullAtom(code("stsz"), 0, sizes) +
                                  fullAtom(wideOffsets ? code("co64") : code("stco"), 0, chunkCount + offsets));
}

std::string mediaAtom(const TrackPlan &plan, bool wideOffsets) {
    const MediaRecord &media = *plan.track->media;
    std::string header(8, '\0');
    put32(header, uint32_t(media.timeScale));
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
    std::string references;
    put32(references, 1);
    const std::string information =
        mediaHeader + fullAtom(code("hdlr"), 0, dataHandler) +
        atom(code("dinf"), fullAtom(code("dref"), 0, references + fullAtom(code("alis"), 1, ""))) +
        sampleTable(plan, wideOffsets);
    return atom(code("mdia"), fullAtom(code("mdhd"), 0, header) + fullAtom(code("hdlr"), 0, handler) +
                                  atom(code("minf"), information));
}

std::string trackAtom(const TrackPlan &plan, bool wideOffsets) {
    const TrackRecord &track = *plan.track;
    std::string header(8, '\0');
    put32(header, track.trackID);
    put32(header, 0);
    put32(header, uint32_t(std::min<int64_t>(trackDuration(track), UINT32_MAX)));
    header += std::string(8, '\0');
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
    if (!references.empty()) {
        references = atom(code("tref"), references);
    }
    return atom(code("trak"), fullAtom(code("tkhd"), track.enabled ? 0xF : 0xE, header) + edits + references +
                                  mediaAtom(plan, wideOffsets) + userData(track.userData));
}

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
    uint64_t at = dataStart;
    for (const auto &[track, chunk] : order) {
        plans[track].chunks[chunk].offset = at;
        at += plans[track].chunks[chunk].bytes;
    }
}

class Output {
  public:
    explicit Output(ComponentInstance handler) : m_handler(handler) {}

    OSErr write(const void *data, size_t size) {
        for (size_t done = 0; done < size && m_status == noErr;) {
            const size_t count = std::min(size - done, kWriteBlock);
            const wide offset = SInt64ToWide(int64_t(m_offset));
            m_status = OSErr(CallComponentRequest(m_handler, kDataHWrite64Select,
                                                  static_cast<Ptr>(const_cast<void *>(data)) + done, &offset,
                                                  SInt32(count), DataHCompletionUPP(nullptr), SInt32(0)));
            done += count;
            m_offset += count;
        }
        return m_status;
    }
    OSErr write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    uint64_t offset() const { return m_offset; }

  private:
    ComponentInstance m_handler;
    uint64_t m_offset = 0;
    OSErr m_status = noErr;
};

OSErr writeSamples(Output &output, const std::vector<TrackPlan> &plans,
                   const std::vector<std::pair<size_t, size_t>> &order) {
    std::vector<unsigned char> bytes;
    for (const auto &[trackIndex, chunkIndex] : order) {
        const MediaRecord &media = *plans[trackIndex].track->media;
        const Chunk &chunk = plans[trackIndex].chunks[chunkIndex];
        for (uint64_t sample = chunk.firstSample; sample < chunk.firstSample + chunk.count; ++sample) {
            SampleLocation where{};
            const bool located =
                media.samples.locate(sample, where) && where.descriptionIndex < media.descriptions.size();
            const uint16_t reference = located ? media.descriptions[where.descriptionIndex].dataRefIndex() : 0;
            const ByteSource *source = reference == 0 || reference > media.dataReferences.size()
                                           ? nullptr
                                           : media.dataReferences[reference - 1u].source.get();
            bytes.resize(where.size);
            if (source == nullptr || !source->read(where.offset, bytes.data(), where.size)) {
                return couldNotResolveDataRef;
            }
            if (const OSErr status = output.write(bytes.data(), bytes.size()); status != noErr) {
                return status;
            }
        }
    }
    return noErr;
}

} // namespace

OSErr writeMovie(const MovieRecord &movie, long flags, ComponentInstance handler) {
    std::vector<TrackPlan> plans = chunksOf(movie, flags);
    const auto order = writeOrder(plans, flags);
    uint64_t dataBytes = 0;
    for (const TrackPlan &plan : plans) {
        for (const Chunk &chunk : plan.chunks) {
            dataBytes += chunk.bytes;
        }
    }
    const std::string type = fileType();
    const bool moovFirst = (flags & flattenDataMoovFirst) != 0;
    const bool largeData = dataBytes + 8 > UINT32_MAX;
    const uint64_t dataHeader = largeData ? 16 : 8;
    // The movie atom's size does not depend on the offsets it holds, only on
    // whether they are wide.
    const size_t narrowMovie = movieAtom(movie, plans, false).size();
    const uint64_t lastData = type.size() + (moovFirst ? narrowMovie : 0) + dataHeader + dataBytes;
    const bool wideOffsets = lastData > UINT32_MAX;
    const size_t movieSize = wideOffsets ? movieAtom(movie, plans, true).size() : narrowMovie;
    placeChunks(plans, order, type.size() + (moovFirst ? movieSize : 0) + dataHeader);
    const std::string moov = movieAtom(movie, plans, wideOffsets);
    std::string mdat;
    if (largeData) {
        put32(mdat, 1);
        put32(mdat, code("mdat"));
        put64(mdat, dataBytes + 16);
    } else {
        put32(mdat, uint32_t(dataBytes + 8));
        put32(mdat, code("mdat"));
    }
    Output output(handler);
    OSErr status = output.write(type);
    if (status == noErr && moovFirst) {
        status = output.write(moov);
    }
    if (status == noErr) {
        status = output.write(mdat);
    }
    if (status == noErr) {
        status = writeSamples(output, plans, order);
    }
    if (status == noErr && !moovFirst) {
        status = output.write(moov);
    }
    if (status == noErr) {
        wide size = SInt64ToWide(int64_t(output.offset()));
        status = OSErr(CallComponentRequest(handler, kDataHSetFileSize64Select, &size));
    }
    return status;
}

} // namespace platform::movies::internal
