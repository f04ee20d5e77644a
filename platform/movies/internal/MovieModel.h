// The editable in-memory movie behind the toolkit's Movie, Track and Media
// values: what the atom reader fills in and what every toolkit call reads
// and edits.
//
// Times stay in the units they were given in: sample durations in media
// units, each edit's duration with the scale it was written at, so changing
// the movie's time scale and back loses nothing. Sample descriptions keep
// the bytes the file stores; the handles handed out are their parsed view.
// Sample tables stay as compact as the file's: runs of durations, runs of
// samples per chunk, one size for all samples where the file gives one.
// Editing copies sample references (chunk offsets and sizes), never bytes,
// and brings the source's data references along.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/internal/ByteSource.h"

#include <cstdint>
#include <memory>
#include <vector>

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;

namespace platform::movies::internal {

class MovieRenderer;

// Attributes of a data reference.
enum : UInt32 {
    kDataRefIsSelfContained = 0x1,
    kDataRefWasNotResolved = 0x2,
};

struct DataReference {
    OSType type = 0;
    std::vector<uint8_t> bytes; // the reference's own payload, after the flags word
    UInt32 attributes = 0;
    std::shared_ptr<const ByteSource> source; // null when not resolved
};

struct UserDataItem {
    OSType type;
    std::vector<uint8_t> bytes;
};

struct TimeRun {
    uint32_t count;
    int32_t duration;
};

// Display offsets ('ctts'): count samples shown offset units after their
// decode time.
struct OffsetRun {
    uint32_t count;
    int32_t offset;
};

struct ChunkRun {
    uint32_t firstChunk;       // from 0
    uint32_t samplesPerChunk;  // at least 1
    uint32_t descriptionIndex; // from 0
    uint64_t firstSample;      // from 0, derived
};

// Where one sample's bytes are.
struct SampleLocation {
    uint64_t offset;
    uint32_t size;
    uint32_t descriptionIndex;
};

struct SampleTable {
    std::vector<TimeRun> times;
    std::vector<uint64_t> chunkOffsets;
    std::vector<ChunkRun> chunkRuns;
    uint32_t constantSize = 0; // 0: sizes holds one per sample
    std::vector<uint32_t> sizes;
    uint64_t sampleCount = 0;
    // Kept only when one of them is not 0: samples shown in decode order
    // have none.
    std::vector<OffsetRun> displayOffsets;
    // Without a sync table every sample is a sync sample; with one, the
    // sync samples (from 1), ascending.
    bool hasSyncSamples = false;
    std::vector<uint32_t> syncSamples;
    // Every sample's display time, in decode order and sorted, made on
    // first use and dropped when samples are added.
    mutable std::vector<int64_t> displayTimes;
    mutable std::vector<int64_t> sortedDisplayTimes;

    bool locate(uint64_t sample, SampleLocation &where) const;
    // Start time and duration of a sample in media units.
    bool timeOf(uint64_t sample, int64_t &start, int32_t &duration) const;
    // The sample that covers a media time; false past the end.
    bool sampleAt(int64_t time, uint64_t &sample) const;
    int64_t duration() const;
    // Appends samples [first, first + count) of another table; their
    // description indexes move by descriptionShift.
    void appendFrom(const SampleTable &source, uint64_t first, uint64_t count, uint32_t descriptionShift);
};

struct StoredDescription {
    std::vector<uint8_t> stored; // the stsd entry as the file stores it, size and format first
    uint16_t dataRefIndex() const;
};

struct Edit {
    int64_t duration;      // in units of durationScale
    int32_t durationScale; // the scale the duration was given in
    int64_t mediaTime;     // -1: an empty edit
    int32_t rate;          // 16.16
};

// What a muxed MPEG stream carries; its streams stay in its container.
struct MuxedContent {
    bool video = false;
    bool sound = false;
};

struct TrackReference {
    OSType type;
    std::vector<uint32_t> trackIDs;
};

} // namespace platform::movies::internal

struct UserDataRecord {
    std::vector<platform::movies::internal::UserDataItem> items;
};

struct MediaRecord {
    TrackRecord *track = nullptr;
    OSType mediaType = 0;
    int32_t timeScale = 600;
    uint16_t language = 0;
    std::vector<platform::movies::internal::DataReference> dataReferences;
    std::vector<platform::movies::internal::StoredDescription> descriptions;
    platform::movies::internal::SampleTable samples;
    int32_t editDepth = 0;
    // A muxed MPEG stream's frame rate, 16.16; 0 when unknown.
    int32_t frameRate = 0;
    platform::movies::internal::MuxedContent muxed;
};

struct TrackRecord {
    MovieRecord *movie = nullptr;
    uint32_t trackID = 0;
    bool enabled = true;
    int32_t width = 0; // 16.16
    int32_t height = 0;
    int16_t volume = 0;
    int16_t layer = 0;
    int16_t alternateGroup = 0;
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    // No edit list: one edit over the whole media.
    bool hasEdits = false;
    std::vector<platform::movies::internal::Edit> edits;
    UserDataRecord userData;
    std::vector<platform::movies::internal::TrackReference> references;
    std::unique_ptr<MediaRecord> media;
};

struct MovieRecord {
    int32_t timeScale = 600;
    int32_t preferredRate = 0x10000;
    int16_t preferredVolume = 0x100;
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    uint32_t nextTrackID = 1;
    bool active = false;
    void *gworld = nullptr;
    void *device = nullptr;
    // The drawing state (time, hints, decoders), made by the first call that
    // needs it.
    std::shared_ptr<platform::movies::internal::MovieRenderer> renderer;
    UserDataRecord userData;
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    std::shared_ptr<const platform::movies::internal::ByteSource> source; // the movie file's own bytes

    TrackRecord *addTrack();
};

namespace platform::movies::internal {

// Converts a time between scales, rounding to the nearest unit.
int64_t rescale(int64_t value, int64_t fromScale, int64_t toScale);
// The track's edits as its movie sees them: the list, or one edit over the
// whole media when the track has none.
std::vector<Edit> effectiveEdits(const TrackRecord &track);
// An edit with its start and length in the movie's time scale.
struct PlacedEdit {
    Edit edit;
    int64_t start;
    int64_t length;
};
// The track's effective edits, each placed in movie time.
std::vector<PlacedEdit> placedEdits(const TrackRecord &track);
// A track's duration in its movie's time scale.
int64_t trackDuration(const TrackRecord &track);
// The movie's duration in its own time scale: its longest track.
int64_t movieDuration(const MovieRecord &movie);

} // namespace platform::movies::internal
