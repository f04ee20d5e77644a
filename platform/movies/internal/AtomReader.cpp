/*
 * Fills a MovieRecord from the atom tree of a movie file. findMovieAtom walks the top-level
 * headers in the source, and only the movie atom's payload is then loaded into memory; readMovie
 * descends through it track by track down to the sample tables. Inside that payload parsing goes
 * through Bytes, whose range checks throw Damaged from any depth, and readMovieAtoms turns that
 * into a status. Sample tables are read first, then checked against one another, and only then
 * given their derived first samples.
 */
#include "platform/movies/internal/AtomReader.h"

#include "platform/movies/MoviesErrors.h"
#include "platform/movies/internal/BigEndian.h"
#include "platform/toolbox/MacMemory.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

namespace platform::movies::internal {

namespace {

// A movie atom larger than this is refused rather than read into memory.
constexpr uint64_t kMaxMovieAtomSize = uint64_t(1) << 30;

// The casts to UInt8 keep a negative char from spreading sign bits over the other letters; "moov"
// gives 0x6D6F6F76.
constexpr OSType code(const char (&text)[5]) {
    return OSType(UInt8(text[0])) << 24 | OSType(UInt8(text[1])) << 16 | OSType(UInt8(text[2])) << 8 |
           OSType(UInt8(text[3]));
}

struct Damaged {};

[[noreturn]] void damaged() { throw Damaged{}; }

// A bounded view on bytes; every read checks what is left.
class Bytes {
  public:
    Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    size_t size() const { return m_size; }
    const uint8_t *data() const { return m_data; }
    Bytes slice(size_t at, size_t count) const {
        // Compares count with what remains instead of adding it to at, since a huge count could
        // wrap the sum and pass.
        if (at > m_size || count > m_size - at) {
            damaged();
        }
        return Bytes(m_data + at, count);
    }
    uint8_t u8(size_t at) const { return slice(at, 1).m_data[0]; }
    uint16_t u16(size_t at) const {
        const uint8_t *p = slice(at, 2).m_data;
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(size_t at) const { return loadBig32(slice(at, 4).m_data); }
    uint64_t u64(size_t at) const { return uint64_t(u32(at)) << 32 | u32(at + 4); }

  private:
    // Borrowed: views and the atoms cut from them are valid only while the buffer in
    // readMovieAtoms exists, so whatever the records keep is copied.
    const uint8_t *m_data;
    size_t m_size;
};

struct Atom {
    OSType type;
    Bytes payload;
};

// The atoms directly inside parent, in order. A trailing 32-bit zero (the
// end marker some writers put in user data) ends the list.
std::vector<Atom> childrenOf(const Bytes &parent) {
    std::vector<Atom> atoms;
    size_t at = 0;
    while (parent.size() - at >= 8) {
        uint64_t size = parent.u32(at);
        const OSType type = parent.u32(at + 4);
        size_t header = 8;
        // A size of 1 means the real size follows as 64 bits, making the header 16 bytes; 0 means
        // the atom runs to the end of its parent.
        if (size == 1) {
            size = parent.u64(at + 8);
            header = 16;
        } else if (size == 0) {
            size = parent.size() - at;
        }
        // Refusing a size below the header keeps the payload length from wrapping and makes each
        // pass move forward; the upper limit keeps at within the parent.
        if (size < header || size > parent.size() - at) {
            damaged();
        }
        atoms.push_back(Atom{type, parent.slice(at + header, size_t(size) - header)});
        at += size_t(size);
    }
    // Four to seven bytes left over must begin with the zero marker; one to three are ignored.
    if (parent.size() - at >= 4 && parent.u32(at) != 0) {
        damaged();
    }
    return atoms;
}

// The first atom of the type, by value: the list is often a temporary.
std::optional<Atom> find(const std::vector<Atom> &atoms, OSType type) {
    for (const Atom &atom : atoms) {
        if (atom.type == type) {
            return atom;
        }
    }
    return std::nullopt;
}

// A table of count entries of entrySize bytes after a header: the count is
// checked against the atom's size before any entry is read.
uint32_t tableCount(const Bytes &payload, size_t countAt, size_t entrySize) {
    const uint32_t count = payload.u32(countAt);
    // Reading the count proved that countAt + 4 fits, so the subtraction cannot wrap. The product
    // is 64-bit: 0x40000000 entries of 4 bytes would come to 0 in 32 bits and pass.
    if (uint64_t(count) * entrySize > payload.size() - (countAt + 4)) {
        damaged();
    }
    return count;
}

std::vector<uint8_t> copyOf(const Bytes &bytes) {
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

void readUserData(const Bytes &payload, UserDataRecord &into) {
    for (const Atom &item : childrenOf(payload)) {
        into.items.push_back(UserDataItem{item.type, copyOf(item.payload)});
    }
}

void readMovieHeader(const Bytes &mvhd, MovieRecord &movie) {
    // Version 1 stores the two dates ahead of the scale as 64 bits each, which moves the scale
    // from byte 12 to 20.
    const bool wide = mvhd.u8(0) == 1;
    const size_t at = wide ? 20 : 12;
    movie.timeScale = int32_t(mvhd.u32(at));
    const size_t rest = at + (wide ? 12 : 8);
    movie.preferredRate = int32_t(mvhd.u32(rest));
    movie.preferredVolume = int16_t(mvhd.u16(rest + 4));
    for (size_t i = 0; i < 9; ++i) {
        movie.matrix[i] = int32_t(mvhd.u32(rest + 16 + 4 * i));
    }
    movie.nextTrackID = mvhd.u32(rest + 76);
    if (movie.timeScale <= 0) {
        damaged();
    }
}

void readTrackHeader(const Bytes &tkhd, TrackRecord &track) {
    const bool wide = tkhd.u8(0) == 1;
    track.enabled = (tkhd.u32(0) & 1) != 0;
    track.trackID = tkhd.u32(wide ? 20 : 12);
    // Past the track ID, four unused bytes and the duration, 4 or 8 bytes long; from here both
    // versions have the same layout.
    const size_t rest = wide ? 36 : 24;
    track.layer = int16_t(tkhd.u16(rest + 8));
    track.alternateGroup = int16_t(tkhd.u16(rest + 10));
    track.volume = int16_t(tkhd.u16(rest + 12));
    for (size_t i = 0; i < 9; ++i) {
        track.matrix[i] = int32_t(tkhd.u32(rest + 16 + 4 * i));
    }
    track.width = int32_t(tkhd.u32(rest + 52));
    track.height = int32_t(tkhd.u32(rest + 56));
}

void readEdits(const Bytes &elst, TrackRecord &track, int32_t movieScale) {
    const bool wide = elst.u8(0) == 1;
    const size_t entrySize = wide ? 20 : 12;
    const uint32_t count = tableCount(elst, 4, entrySize);
    // Set even for an empty list, so that it can be told from a track without one.
    track.hasEdits = true;
    track.edits.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + size_t(i) * entrySize;
        Edit edit{};
        edit.durationScale = movieScale;
        if (wide) {
            edit.duration = int64_t(elst.u64(at));
            edit.mediaTime = int64_t(elst.u64(at + 8));
        } else {
            edit.duration = elst.u32(at);
            // The signed cast comes before widening so that 0xFFFFFFFF becomes -1, the mark of an
            // empty edit, and not 4294967295.
            edit.mediaTime = int32_t(elst.u32(at + 4));
        }
        edit.rate = int32_t(elst.u32(at + entrySize - 4));
        if (edit.duration < 0 || edit.mediaTime < -1) {
            damaged();
        }
        track.edits.push_back(edit);
    }
}

void readTrackReferences(const Bytes &tref, TrackRecord &track) {
    for (const Atom &kind : childrenOf(tref)) {
        TrackReference reference{kind.type, {}};
        for (size_t at = 0; at + 4 <= kind.payload.size(); at += 4) {
            reference.trackIDs.push_back(kind.payload.u32(at));
        }
        track.references.push_back(std::move(reference));
    }
}

void readDataReferences(const Bytes &dref, MediaRecord &media) {
    const uint32_t count = tableCount(dref, 4, 12);
    // tableCount has read the word at byte 4, so there are at least 8 bytes and the length cannot
    // wrap. The entries are atoms of varying size, so their number is compared with the count
    // afterwards.
    const std::vector<Atom> entries = childrenOf(dref.slice(8, dref.size() - 8));
    if (entries.size() != count) {
        damaged();
    }
    for (const Atom &entry : entries) {
        DataReference reference;
        reference.type = entry.type;
        if ((entry.payload.u32(0) & 1) != 0) {
            reference.attributes = kDataRefIsSelfContained;
        }
        reference.bytes = copyOf(entry.payload.slice(4, entry.payload.size() - 4));
        media.dataReferences.push_back(std::move(reference));
    }
}

// Each description states its own size, so the position advances by that, and the 16-byte table
// check is only a minimum. The bytes are kept whole from the size field on, which is the form
// TimeCodeMedia.cpp reads.
void readDescriptions(const Bytes &stsd, MediaRecord &media) {
    const uint32_t count = tableCount(stsd, 4, 16);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = stsd.u32(at);
        if (size < 16) {
            damaged();
        }
        media.descriptions.push_back(StoredDescription{copyOf(stsd.slice(at, size))});
        at += size;
    }
}

void readTimes(const Bytes &stts, SampleTable &table) {
    const uint32_t count = tableCount(stts, 4, 8);
    table.times.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const TimeRun run{stts.u32(8 + 8 * size_t(i)), int32_t(stts.u32(12 + 8 * size_t(i)))};
        // A duration over 0x7FFFFFFF turns negative in the cast and is refused.
        if (run.duration < 0) {
            damaged();
        }
        if (run.count != 0) {
            table.times.push_back(run);
        }
    }
}

void readChunkRuns(const Bytes &stsc, SampleTable &table) {
    const uint32_t count = tableCount(stsc, 4, 12);
    table.chunkRuns.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + 12 * size_t(i);
        const uint32_t firstChunk = stsc.u32(at);
        const uint32_t perChunk = stsc.u32(at + 4);
        const uint32_t description = stsc.u32(at + 8);
        // The file numbers chunks and descriptions from 1, the table from 0; zero is tested first
        // so that firstChunk - 1 cannot wrap. Runs must start at strictly rising chunks, because
        // checkSampleTable and deriveFirstSamples subtract neighbours as unsigned values.
        if (firstChunk == 0 || perChunk == 0 || description == 0 ||
            (!table.chunkRuns.empty() && firstChunk - 1 <= table.chunkRuns.back().firstChunk)) {
            damaged();
        }
        table.chunkRuns.push_back(ChunkRun{firstChunk - 1, perChunk, description - 1, 0});
    }
}

void readSizes(const Bytes &stsz, SampleTable &table) {
    table.constantSize = stsz.u32(4);
    // With one size for all samples no entries follow, so the count cannot be checked against the
    // atom; checkSampleTable compares it with the time runs.
    if (table.constantSize != 0) {
        table.sampleCount = stsz.u32(8);
        return;
    }
    const uint32_t count = tableCount(stsz, 8, 4);
    table.sizes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        table.sizes[i] = stsz.u32(12 + 4 * size_t(i));
    }
    table.sampleCount = count;
}

void readChunkOffsets(const Bytes &stco, bool wide, SampleTable &table) {
    const size_t entrySize = wide ? 8 : 4;
    const uint32_t count = tableCount(stco, 4, entrySize);
    table.chunkOffsets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + entrySize * i;
        table.chunkOffsets[i] = wide ? stco.u64(at) : stco.u32(at);
    }
}

// Display offsets, kept only when one is not 0. Offsets are signed in
// either version of the atom.
void readDisplayOffsets(const Bytes &ctts, SampleTable &table) {
    const uint32_t count = tableCount(ctts, 4, 8);
    std::vector<OffsetRun> runs;
    runs.reserve(count);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const OffsetRun run{ctts.u32(8 + 8 * size_t(i)), int32_t(ctts.u32(12 + 8 * size_t(i)))};
        if (run.count != 0) {
            runs.push_back(run);
            any = any || run.offset != 0;
        }
    }
    if (any) {
        table.displayOffsets = std::move(runs);
    }
}

void readSyncSamples(const Bytes &stss, SampleTable &table) {
    const uint32_t count = tableCount(stss, 4, 4);
    // An empty table is not the same as none: without the atom every sample is a sync sample.
    table.hasSyncSamples = true;
    table.syncSamples.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        table.syncSamples[i] = stss.u32(8 + 4 * size_t(i));
    }
    // unique removes only neighbours that are equal, so sorting must come first: 5, 1, 5 becomes
    // 1, 5. The numbers stay as stored, counted from 1.
    std::sort(table.syncSamples.begin(), table.syncSamples.end());
    table.syncSamples.erase(std::unique(table.syncSamples.begin(), table.syncSamples.end()), table.syncSamples.end());
}

// The tables must describe the same samples: every sample has a duration,
// a chunk and a description.
void checkSampleTable(const MediaRecord &media) {
    const SampleTable &table = media.samples;
    uint64_t timed = 0;
    for (const TimeRun &run : table.times) {
        timed += run.count;
    }
    if (timed != table.sampleCount) {
        damaged();
    }
    if (table.sampleCount == 0) {
        return;
    }
    if (table.chunkRuns.empty() || table.chunkRuns.front().firstChunk != 0) {
        damaged();
    }
    uint64_t covered = 0;
    const uint64_t chunks = table.chunkOffsets.size();
    for (size_t i = 0; i < table.chunkRuns.size(); ++i) {
        const ChunkRun &run = table.chunkRuns[i];
        // A run lasts until the next one starts, the last until the chunks end. With six chunks,
        // runs of 3 samples from chunk 0 and 1 sample from chunk 4 cover 4 * 3 + 2 * 1 = 14
        // samples.
        const uint64_t end = i + 1 < table.chunkRuns.size() ? table.chunkRuns[i + 1].firstChunk : chunks;
        if (run.firstChunk >= chunks || end > chunks || run.descriptionIndex >= media.descriptions.size()) {
            damaged();
        }
        covered += (end - run.firstChunk) * run.samplesPerChunk;
    }
    // Chunks may have room for more samples than the table holds, but not fewer.
    if (covered < table.sampleCount) {
        damaged();
    }
}

// Keeps a running total of the samples ahead of each run; a 3-sample run from chunk 0 up to chunk
// 4 puts the next run's first sample at 12. Relies on the rising order of the runs.
void deriveFirstSamples(SampleTable &table) {
    uint64_t first = 0;
    for (size_t i = 0; i < table.chunkRuns.size(); ++i) {
        table.chunkRuns[i].firstSample = first;
        if (i + 1 < table.chunkRuns.size()) {
            first += uint64_t(table.chunkRuns[i + 1].firstChunk - table.chunkRuns[i].firstChunk) *
                     table.chunkRuns[i].samplesPerChunk;
        }
    }
}

// Absent atoms leave their tables empty, and checkSampleTable decides whether that can stand:
// without any samples it can, but samples cannot lack times, runs or chunks. Descriptions must be
// in place by then, because the runs' description indices are checked against them.
void readSampleTable(const Bytes &stbl, MediaRecord &media) {
    const std::vector<Atom> atoms = childrenOf(stbl);
    SampleTable &table = media.samples;
    if (const auto stsd = find(atoms, code("stsd"))) {
        readDescriptions(stsd->payload, media);
    }
    if (const auto stts = find(atoms, code("stts"))) {
        readTimes(stts->payload, table);
    }
    if (const auto stsc = find(atoms, code("stsc"))) {
        readChunkRuns(stsc->payload, table);
    }
    if (const auto stsz = find(atoms, code("stsz"))) {
        readSizes(stsz->payload, table);
    }
    if (const auto stco = find(atoms, code("stco"))) {
        readChunkOffsets(stco->payload, false, table);
    } else if (const auto co64 = find(atoms, code("co64"))) {
        readChunkOffsets(co64->payload, true, table);
    }
    if (const auto ctts = find(atoms, code("ctts"))) {
        readDisplayOffsets(ctts->payload, table);
    }
    if (const auto stss = find(atoms, code("stss"))) {
        readSyncSamples(stss->payload, table);
    }
    checkSampleTable(media);
    deriveFirstSamples(table);
}

void readMedia(const Bytes &mdia, MediaRecord &media) {
    const std::vector<Atom> atoms = childrenOf(mdia);
    const auto mdhd = find(atoms, code("mdhd"));
    const auto hdlr = find(atoms, code("hdlr"));
    if (!mdhd || !hdlr) {
        damaged();
    }
    const bool wide = mdhd->payload.u8(0) == 1;
    media.timeScale = int32_t(mdhd->payload.u32(wide ? 20 : 12));
    media.language = mdhd->payload.u16(wide ? 32 : 20);
    media.mediaType = hdlr->payload.u32(8);
    if (media.timeScale <= 0) {
        damaged();
    }
    const auto minf = find(atoms, code("minf"));
    // Without media information the media is accepted with no descriptions or samples.
    if (!minf) {
        return;
    }
    const std::vector<Atom> information = childrenOf(minf->payload);
    if (const auto dinf = find(information, code("dinf"))) {
        if (const auto dref = find(childrenOf(dinf->payload), code("dref"))) {
            readDataReferences(dref->payload, media);
        }
    }
    if (const auto stbl = find(information, code("stbl"))) {
        readSampleTable(stbl->payload, media);
    }
    // Done once both lists are read. The index counts from 1, so it may equal the number of data
    // references but not be 0.
    for (const StoredDescription &description : media.descriptions) {
        if (description.dataRefIndex() == 0 || description.dataRefIndex() > media.dataReferences.size()) {
            damaged();
        }
    }
}

void readTrack(const Bytes &trak, MovieRecord &movie) {
    const std::vector<Atom> atoms = childrenOf(trak);
    const auto tkhd = find(atoms, code("tkhd"));
    const auto mdia = find(atoms, code("mdia"));
    if (!tkhd || !mdia) {
        damaged();
    }
    auto track = std::make_unique<TrackRecord>();
    track->movie = &movie;
    readTrackHeader(tkhd->payload, *track);
    if (const auto edts = find(atoms, code("edts"))) {
        if (const auto elst = find(childrenOf(edts->payload), code("elst"))) {
            readEdits(elst->payload, *track, movie.timeScale);
        }
    }
    if (const auto tref = find(atoms, code("tref"))) {
        readTrackReferences(tref->payload, *track);
    }
    if (const auto udta = find(atoms, code("udta"))) {
        readUserData(udta->payload, track->userData);
    }
    track->media = std::make_unique<MediaRecord>();
    // The track lives on the heap, so this pointer stays good when the unique_ptr moves into
    // movie.tracks.
    track->media->track = track.get();
    readMedia(mdia->payload, *track->media);
    movie.tracks.push_back(std::move(track));
}

void readMovie(const Bytes &moov, MovieRecord &movie) {
    const std::vector<Atom> atoms = childrenOf(moov);
    const auto mvhd = find(atoms, code("mvhd"));
    if (!mvhd) {
        damaged();
    }
    // Read ahead of the tracks wherever its atom stands, because edits take the movie's time scale
    // from it.
    readMovieHeader(mvhd->payload, movie);
    for (const Atom &atom : atoms) {
        if (atom.type == code("trak")) {
            readTrack(atom.payload, movie);
        } else if (atom.type == code("udta")) {
            readUserData(atom.payload, movie.userData);
        }
    }
    for (const auto &track : movie.tracks) {
        // Keeps the next ID above each one in use: a header saying 3 with a track numbered 5 gives
        // 6.
        if (track->trackID >= movie.nextTrackID) {
            movie.nextTrackID = track->trackID + 1;
        }
    }
}

// Finds the movie atom among the top-level atoms: its payload's offset and
// size, checked against the source.
bool findMovieAtom(const ByteSource &source, uint64_t &payloadAt, uint64_t &payloadSize) {
    const uint64_t end = source.size();
    uint64_t at = 0;
    // at never exceeds end, as each size is checked before it is added. Only headers are read, so
    // large media data is skipped without loading it.
    while (end - at >= 8) {
        uint8_t header[16];
        if (!source.read(at, header, 8)) {
            return false;
        }
        uint64_t size = loadBig32(header);
        const OSType type = loadBig32(header + 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (end - at < 16 || !source.read(at + 8, header + 8, 8)) {
                return false;
            }
            size = uint64_t(loadBig32(header + 8)) << 32 | loadBig32(header + 12);
            headerSize = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < headerSize || size > end - at) {
            return false;
        }
        if (type == code("moov")) {
            payloadAt = at + headerSize;
            payloadSize = size - headerSize;
            return true;
        }
        at += size;
    }
    return false;
}

} // namespace

OSErr readMovieAtoms(const ByteSource &source, MovieRecord &movie) {
    uint64_t at = 0;
    uint64_t size = 0;
    // The limit is applied before the buffer is allocated; findMovieAtom has already checked that
    // the payload lies inside the source.
    if (!findMovieAtom(source, at, size) || size > kMaxMovieAtomSize) {
        return invalidMovie;
    }
    try {
        std::vector<uint8_t> moov(size);
        if (!source.read(at, moov.data(), moov.size())) {
            return invalidMovie;
        }
        readMovie(Bytes(moov.data(), moov.size()), movie);
    } catch (const Damaged &) {
        // Tracks finished before the damage was met are dropped, so a failed read leaves none in
        // the movie.
        movie.tracks.clear();
        return invalidMovie;
    } catch (const std::bad_alloc &) {
        movie.tracks.clear();
        return memFullErr;
    }
    return noErr;
}

} // namespace platform::movies::internal
