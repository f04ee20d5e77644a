/*
 * Reads a media's sample table and replaces its sample descriptions. Two of the calls go through
 * the table: one walks a SampleCursor in decode order and packs alike neighbours into records, the
 * other looks up one sample and, if the table has display offsets, relies on display times cached
 * in the table by the first such call. Arguments are checked before any output is written, and the
 * outcome goes to the last-error state even where the function returns nothing.
 */
#include "platform/movies/MediaSamples.h"

#include "platform/movies/internal/DescriptionLayout.h"
#include "platform/movies/internal/LastError.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/movies/internal/SampleCursor.h"

#include <algorithm>
#include <cstring>
#include <new>

using platform::movies::internal::recordStatus;
using platform::movies::internal::SampleCursor;
using platform::movies::internal::SampleTable;

namespace {

// The table keeps display offsets only when one of them is not 0.
bool hasDisplayOffsets(const SampleTable &table) { return !table.displayOffsets.empty(); }

// Every sample's display time, in decode order and sorted, made once per
// table: a walk of the whole table for each sample would make reading a
// movie's display durations quadratic.
void makeDisplayTimes(const SampleTable &table) {
    // The size of displayTimes doubles as the mark that the cache is made; an empty table passes
    // at once.
    if (table.displayTimes.size() == table.sampleCount) {
        return;
    }
    std::vector<int64_t> times;
    times.reserve(table.sampleCount);
    for (SampleCursor cursor(table); !cursor.done(); cursor.advance()) {
        times.push_back(cursor.start() + cursor.displayOffset());
    }
    // The sorted copy is finished before displayTimes is filled, so a failed allocation on the way
    // can't leave the cache looking complete.
    table.sortedDisplayTimes = times;
    std::sort(table.sortedDisplayTimes.begin(), table.sortedDisplayTimes.end());
    table.displayTimes = std::move(times);
}

// A record can take in the cursor's sample: the next one in its chunk, alike
// in size, duration, sync flag and description.
bool continues(const SampleReference64Record &record, uint64_t chunk, uint32_t description,
               const SampleCursor &cursor) {
    // Chunk and description come as arguments because the record has no field for them; the sync
    // flag is read back from the record.
    const bool sync = (record.sampleFlags & mediaSampleNotSync) == 0;
    return cursor.chunk() == chunk && cursor.descriptionIndex() == description && cursor.size() == record.dataSize &&
           cursor.duration() == record.durationPerSample && cursor.isSync() == sync;
}

} // namespace

OSErr GetMediaSampleReferences64(Media theMedia, TimeValue64 dataIn, TimeValue64 *dataTime, TimeValue64 *dataDuration,
                                 SampleReference64Ptr sampleRefs, long maxNumberOfEntries,
                                 long *actualNumberofEntries) {
    if (theMedia == nullptr) {
        return recordStatus(invalidMedia);
    }
    // A null array is allowed with a maximum of 0: the call then reports the first sample's start,
    // a duration of 0 and a count of 0.
    if (maxNumberOfEntries < 0 || (sampleRefs == nullptr && maxNumberOfEntries > 0)) {
        return recordStatus(paramErr);
    }
    const SampleTable &table = theMedia->samples;
    if (hasDisplayOffsets(table)) {
        return recordStatus(mediaHasDisplayOffsetsErr);
    }
    // With samples of 100 units, dataIn 250 passes the samples at 0 and 100 and stops at 200,
    // since 300 is past 250. The test on the start alone keeps a sample of duration 0 that starts
    // exactly at dataIn from being passed over.
    SampleCursor cursor(table);
    // The first sample that covers dataIn or starts at it.
    while (!cursor.done() && cursor.start() < dataIn && cursor.start() + cursor.duration() <= dataIn) {
        cursor.advance();
    }
    // A negative dataIn stops the search at the first sample, so it needs its own test.
    if (cursor.done() || dataIn < 0) {
        return recordStatus(invalidTime);
    }
    const int64_t first = cursor.start();
    long count = 0;
    while (count < maxNumberOfEntries && !cursor.done()) {
        SampleReference64Record &record = sampleRefs[count++];
        record.dataOffset = cursor.offset();
        record.dataSize = cursor.size();
        record.durationPerSample = cursor.duration();
        record.numberOfSamples = 0;
        record.sampleFlags = cursor.isSync() ? 0 : mediaSampleNotSync;
        const uint64_t chunk = cursor.chunk();
        const uint32_t description = cursor.descriptionIndex();
        // The first sample is counted before any comparison, so a record holds at least one. Five
        // alike samples in chunks of three and two give two records, counting 3 and 2.
        do {
            ++record.numberOfSamples;
            cursor.advance();
        } while (!cursor.done() && continues(record, chunk, description, cursor));
    }
    if (actualNumberofEntries != nullptr) {
        *actualNumberofEntries = count;
    }
    if (dataTime != nullptr) {
        *dataTime = first;
    }
    // The cursor now stands just past the last sample counted, so its start is the end of the time
    // covered.
    if (dataDuration != nullptr) {
        *dataDuration = cursor.start() - first;
    }
    return recordStatus(noErr);
}

void SampleNumToMediaDisplayTime(Media theMedia, TimeValue64 logicalSampleNum, TimeValue64 *sampleDisplayTime,
                                 TimeValue64 *sampleDisplayDuration) {
    if (theMedia == nullptr) {
        recordStatus(invalidMedia);
        return;
    }
    const SampleTable &table = theMedia->samples;
    int64_t start = 0;
    int32_t duration = 0;
    // Sample numbers start at 1 and the table's at 0; testing for less than 1 first keeps the
    // unsigned subtraction from wrapping.
    if (logicalSampleNum < 1 || !table.timeOf(uint64_t(logicalSampleNum) - 1, start, duration)) {
        recordStatus(invalidTime);
        return;
    }
    int64_t display = start;
    int64_t next = start + duration;
    if (hasDisplayOffsets(table)) {
        makeDisplayTimes(table);
        display = table.displayTimes[size_t(logicalSampleNum) - 1];
        // The search is for a strictly later time, so samples sharing a display time get the same
        // non-zero duration. Starts 0, 100, 200 with offsets 100, 200, 0 display at 100, 300, 200:
        // the third sample lasts until 300, and the second, the last shown, keeps its decode
        // duration.
        const auto later = std::upper_bound(table.sortedDisplayTimes.begin(), table.sortedDisplayTimes.end(), display);
        next = later == table.sortedDisplayTimes.end() ? display + duration : *later;
    }
    if (sampleDisplayTime != nullptr) {
        *sampleDisplayTime = display;
    }
    if (sampleDisplayDuration != nullptr) {
        *sampleDisplayDuration = next - display;
    }
    recordStatus(noErr);
}

OSErr SetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH) {
    if (theMedia == nullptr || descH == nullptr) {
        return recordStatus(theMedia == nullptr ? invalidMedia : OSErr(paramErr));
    }
    if (index < 1 || size_t(index) > theMedia->descriptions.size()) {
        return recordStatus(invalidSampleDescIndex);
    }
    const Size size = GetHandleSize(reinterpret_cast<Handle>(descH));
    if (size < Size(sizeof(SampleDescription))) {
        return recordStatus(paramErr);
    }
    // The handle's bytes are copied and converted to the stored form before the assignment, so
    // running out of memory there leaves the old description in place. The handle stays the
    // caller's.
    try {
        const std::vector<uint8_t> host(reinterpret_cast<const uint8_t *>(*descH),
                                        reinterpret_cast<const uint8_t *>(*descH) + size);
        theMedia->descriptions[size_t(index) - 1].stored =
            platform::movies::internal::storedView(theMedia->mediaType, host);
    } catch (const std::bad_alloc &) {
        return recordStatus(memFullErr);
    }
    return recordStatus(noErr);
}
