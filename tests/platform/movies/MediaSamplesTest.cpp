// Sample references, display times and descriptions written back, on clips
// made by the ffmpeg CLI.
#include "platform/movies/MediaSamples.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/SoundDescription.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tessik::testing;

namespace {

// Fetches up to most records from the given time. The buffer has room for at least one record, and
// count starts at -1 and is clamped, so a failing call that leaves it unset yields an empty
// vector.
std::vector<SampleReference64Record> references(Media media, TimeValue64 from, long most, OSErr expected = noErr) {
    std::vector<SampleReference64Record> records(size_t(std::max(most, 1L)));
    long count = -1;
    EXPECT_EQ(GetMediaSampleReferences64(media, from, nullptr, nullptr, records.data(), most, &count), expected);
    records.resize(size_t(std::max(count, 0L)));
    return records;
}

// The stored chunk offsets and samples per chunk of a track.
struct Chunks {
    // Both vectors run in parallel: entry i of each describes chunk i + 1.
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> samples;
};

// Reads the tables straight from the file as an independent reference for the API's answers. Track
// counts from 0 here, while OpenedMovie::media counts from 1, so chunksOf(path, 1) goes with
// media(2).
Chunks chunksOf(const std::string &path, int track) {
    PatchableMovie movie(readAll(path));
    AtomNode &stbl = *movie.track(track).at("mdia/minf/stbl");
    const std::string &stco = stbl.child("stco")->payload;
    const std::string &stsc = stbl.child("stsc")->payload;
    Chunks chunks;
    // In 'stco' the entry count sits at byte 4, after version and flags, and the 4-byte offsets
    // follow from byte 8.
    for (uint32_t i = 0; i < readBig32(stco, 4); ++i) {
        chunks.offsets.push_back(readBig32(stco, 8 + 4 * i));
    }
    const uint32_t runs = readBig32(stsc, 4);
    // An 'stsc' entry takes 12 bytes: first chunk, samples per chunk, description index. It holds
    // until the next entry's first chunk, so the last run starting at or before the chunk wins.
    // With runs of 10 samples from chunk 1 and 6 from chunk 4, chunks 1 to 3 get 10 and later ones
    // 6.
    for (uint32_t chunk = 1; chunk <= chunks.offsets.size(); ++chunk) {
        uint32_t perChunk = 0;
        for (uint32_t run = 0; run < runs && readBig32(stsc, 8 + 12 * run) <= chunk; ++run) {
            perChunk = readBig32(stsc, 12 + 12 * run);
        }
        chunks.samples.push_back(perChunk);
    }
    return chunks;
}

class PatchedSamplesTest : public TemporaryFolderTest {};

} // namespace

TEST(MediaSamples, OneReferencePerRunOfAlikeSamplesInAChunk) {
    // PCM (the DV clip's stereo sound, interleaved with its video): one
    // sample per frame, every sample alike, so a record is a chunk.
    const std::string path = movieFixture("dv.mov");
    const OpenedMovie movie(path);
    const Media media = movie.media(2);
    const Chunks chunks = chunksOf(path, 1);
    ASSERT_GT(chunks.offsets.size(), 2u);
    const std::vector<SampleReference64Record> all = references(media, 0, 100000);
    // Equal counts show both that no chunk was split and that the limit of 100000 did not cut the
    // list short.
    ASSERT_EQ(all.size(), chunks.offsets.size());
    uint64_t samples = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(uint64_t(all[i].dataOffset), chunks.offsets[i]) << i;
        EXPECT_EQ(uint32_t(all[i].numberOfSamples), chunks.samples[i]) << i;
        // One stereo frame: two channels of two bytes each.
        EXPECT_EQ(uint32_t(all[i].dataSize), 4u);
        // Each sample lasts one time unit, so in this media a time is also a zero-based sample
        // index. The lookup below relies on that.
        EXPECT_EQ(TimeValue(all[i].durationPerSample), 1);
        EXPECT_EQ(SInt16(all[i].sampleFlags), 0);
        samples += all[i].numberOfSamples;
    }
    EXPECT_EQ(samples, uint64_t(GetMediaSampleCount(media)));

    // At most the records asked for, from the sample that covers the time.
    EXPECT_EQ(references(media, 0, 1).size(), 1u);
    TimeValue64 time = -1;
    TimeValue64 duration = -1;
    SampleReference64Record record{};
    long count = 0;
    // The second chunk starts at time samples[0], so this is its second sample. If the chunks held
    // 100 and 50 samples, the time would be 101, the duration left in the chunk 49, and the data
    // would start one 4-byte frame into the chunk.
    const TimeValue64 second = chunks.samples[0] + 1;
    ASSERT_EQ(GetMediaSampleReferences64(media, second, &time, &duration, &record, 1, &count), noErr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(time, second);
    EXPECT_EQ(duration, TimeValue64(chunks.samples[1]) - 1);
    EXPECT_EQ(uint64_t(record.dataOffset), chunks.offsets[1] + 4u);
    // The media's duration is the first time past the last sample, so no sample covers it.
    EXPECT_EQ(references(media, GetMediaDuration(media), 1, invalidTime).size(), 0u);
    EXPECT_EQ(GetMediaSampleReferences64(nullptr, 0, nullptr, nullptr, &record, 1, &count), invalidMedia);
}

TEST_F(PatchedSamplesTest, SyncFlagsSplitReferences) {
    // Samples 1 and 4 of the '2vuy' clip made the only sync samples.
    PatchableMovie patched(readAll(movieFixture("2vuy.mov")));
    AtomNode &stbl = *patched.track(0).at("mdia/minf/stbl");
    // The payload is version and flags, a count of 2, then the sample numbers 1 and 4, counted
    // from 1. A track without this table has sync samples throughout.
    stbl.children.push_back(AtomNode{"stss", big32(0) + big32(2) + big32(1) + big32(4), {}});
    const OpenedMovie movie(file("sync.mov", patched.bytes()));
    const OpenedMovie plain(movieFixture("2vuy.mov"));
    std::vector<SInt16> flags;
    for (const SampleReference64Record &record : references(movie.media(1), 0, 1000)) {
        // Spreads each record over its samples, so flags[i] belongs to sample i + 1 however the
        // records were grouped.
        for (UInt32 i = 0; i < record.numberOfSamples; ++i) {
            flags.push_back(record.sampleFlags);
        }
        if (record.numberOfSamples > 1) {
            EXPECT_EQ(SInt16(record.sampleFlags), mediaSampleNotSync); // sync samples stand alone
        }
    }
    ASSERT_GE(flags.size(), 5u);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], mediaSampleNotSync);
    EXPECT_EQ(flags[2], mediaSampleNotSync);
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(flags[4], mediaSampleNotSync);
    // Without the table the samples are alike and share records; the changes between sync and
    // non-sync force additional ones.
    EXPECT_LT(references(plain.media(1), 0, 1000).size(), references(movie.media(1), 0, 1000).size());
}

TEST(MediaSamples, ReorderedSamplesHaveDisplayTimesOnly) {
    const OpenedMovie movie(movieFixture("h264.mov"));
    const Media media = movie.media(1);
    // The clip's samples carry display offsets, which this call refuses to answer for, so it
    // returns an error and no records.
    EXPECT_EQ(references(media, 0, 10, mediaHasDisplayOffsetsErr).size(), 0u);

    // Display times are the decode times moved by the offsets; in display
    // order each lasts until the next, the last its decode duration.
    const long count = GetMediaSampleCount(media);
    ASSERT_GT(count, 12);
    std::vector<TimeValue64> shown;
    bool reordered = false;
    for (long sample = 1; sample <= count; ++sample) {
        TimeValue64 display = -1;
        TimeValue64 duration = -1;
        // This call has no return value; failures are read from GetMoviesError straight
        // afterwards.
        SampleNumToMediaDisplayTime(media, sample, &display, &duration);
        ASSERT_EQ(GetMoviesError(), noErr);
        TimeValue decode = 0;
        TimeValue decodeDuration = 0;
        SampleNumToMediaTime(media, sample, &decode, &decodeDuration);
        EXPECT_EQ(duration, decodeDuration) << sample; // a constant frame rate
        // One sample whose display time differs from its decode time is enough to show that the
        // offsets were applied.
        reordered = reordered || display != decode;
        shown.push_back(display);
    }
    EXPECT_TRUE(reordered);
    std::sort(shown.begin(), shown.end());
    for (size_t i = 1; i < shown.size(); ++i) {
        // A gap of 512 everywhere rules out two samples with the same display time, which would
        // give 0, as well as a hole in the sequence.
        EXPECT_EQ(shown[i] - shown[i - 1], 512) << i;
    }
    TimeValue64 display = 0;
    // Sample numbers run from 1 to count, so both count + 1 and 0 are out of range.
    SampleNumToMediaDisplayTime(media, count + 1, &display, nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTime);
    SampleNumToMediaDisplayTime(media, 0, nullptr, nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTime);

    // Without display offsets, the decode times.
    const OpenedMovie plain(movieFixture("2vuy.mov"));
    TimeValue64 duration = 0;
    // Sample 2 starts after time 0, so the comparison cannot pass merely because both variables
    // kept a zero.
    SampleNumToMediaDisplayTime(plain.media(1), 2, &display, &duration);
    TimeValue decode = 0;
    TimeValue decodeDuration = 0;
    SampleNumToMediaTime(plain.media(1), 2, &decode, &decodeDuration);
    EXPECT_EQ(display, decode);
    EXPECT_EQ(duration, decodeDuration);
}

TEST(MediaSamples, ADescriptionWrittenBackReadsTheSame) {
    for (const char *clip : {"mono.mov", "dv-reel.mov", "2vuy-tb.mov"}) {
        const OpenedMovie movie(movieFixture(clip));
        for (long track = 1; track <= GetMovieTrackCount(movie.get()); ++track) {
            const Media media = movie.media(track);
            // An empty handle is enough, because the call resizes it to fit the description.
            Handle before = NewHandle(0);
            GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(before));
            ASSERT_EQ(SetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(before)), noErr);
            Handle after = NewHandle(0);
            GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(after));
            // The sizes must agree before the bytes are compared, since memcmp reads the size of
            // before from both blocks.
            ASSERT_EQ(GetHandleSize(after), GetHandleSize(before)) << clip << " " << track;
            EXPECT_EQ(std::memcmp(*after, *before, size_t(GetHandleSize(before))), 0) << clip << " " << track;
            DisposeHandle(before);
            DisposeHandle(after);
        }
    }
    // A changed field of a sound description is read back changed.
    const OpenedMovie movie(movieFixture("mono.mov"));
    SoundDescriptionHandle sound = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
    GetMediaSampleDescription(movie.media(1), 1, reinterpret_cast<SampleDescriptionHandle>(sound));
    (*sound)->numChannels = 3;
    EXPECT_EQ(SetMediaSampleDescription(movie.media(1), 1, reinterpret_cast<SampleDescriptionHandle>(sound)), noErr);
    GetMediaSampleDescription(movie.media(1), 1, reinterpret_cast<SampleDescriptionHandle>(sound));
    EXPECT_EQ((*sound)->numChannels, 3);
    // Description indexes start at 1 and this media has just one, so writing to index 2 is an
    // error and does not append.
    EXPECT_EQ(SetMediaSampleDescription(movie.media(1), 2, reinterpret_cast<SampleDescriptionHandle>(sound)),
              invalidSampleDescIndex);
    DisposeHandle(reinterpret_cast<Handle>(sound));
}

TEST(MediaHandlers, CharacteristicsByMediaType) {
    // dv.mov: video, sound, text, and a timecode track.
    const OpenedMovie movie(movieFixture("dv.mov"));
    const auto typeOf = [](Track track) {
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(track), &type, nullptr, nullptr);
        return type;
    };
    // The index counts matching tracks, not all tracks. Video and text are visual, so they are
    // numbers 1 and 2 with the sound track passed over, and there is no number 3 because the
    // timecode track is not visual.
    EXPECT_EQ(typeOf(GetMovieIndTrackType(movie.get(), 1, VisualMediaCharacteristic, movieTrackCharacteristic)),
              VideoMediaType);
    EXPECT_EQ(typeOf(GetMovieIndTrackType(movie.get(), 2, VisualMediaCharacteristic, movieTrackCharacteristic)),
              TextMediaType);
    EXPECT_EQ(GetMovieIndTrackType(movie.get(), 3, VisualMediaCharacteristic, movieTrackCharacteristic), nullptr);
    EXPECT_EQ(typeOf(GetMovieIndTrackType(movie.get(), 1, AudioMediaCharacteristic,
                                          movieTrackCharacteristic | movieTrackEnabledOnly)),
              SoundMediaType);
    EXPECT_EQ(GetMovieIndTrackType(movie.get(), 1, MPEGMediaCharacteristic, movieTrackCharacteristic), nullptr);
    // The two flags give the code conflicting meanings, a media type or a characteristic, so
    // combining them is a paramErr. The null results above just mean that no track matched.
    EXPECT_EQ(GetMovieIndTrackType(movie.get(), 1, VideoMediaType, movieTrackMediaType | movieTrackCharacteristic),
              nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);

    // With movieTrackMediaType the code is compared with the media's type, which finds a track
    // that has none of the characteristics tested below.
    const Track timecode = GetMovieIndTrackType(movie.get(), 1, TimeCodeMediaType, movieTrackMediaType);
    ASSERT_NE(timecode, nullptr);
    const MediaHandler handler = GetMediaHandler(GetTrackMedia(timecode));
    for (const OSType characteristic : {VisualMediaCharacteristic, AudioMediaCharacteristic, MPEGMediaCharacteristic}) {
        // Starts as true, so the false checked afterwards must have been written by the call.
        Boolean has = true;
        EXPECT_EQ(MediaHasCharacteristic(handler, characteristic, &has), noErr);
        EXPECT_FALSE(has);
    }
    SInt32 rate = 0;
    Size size = sizeof rate;
    // A timecode handler does not implement this request, and the caller sees that as
    // badComponentSelector.
    EXPECT_EQ(MediaGetPublicInfo(handler, kMPEGFrameRateInfo, &rate, &size), badComponentSelector);
    // A null handler is reported as invalidMedia even though the result pointer is null as well.
    EXPECT_EQ(MediaHasCharacteristic(nullptr, VisualMediaCharacteristic, nullptr), invalidMedia);
    // The movie was opened but never started, so its rate is still 0.
    EXPECT_EQ(GetMovieRate(movie.get()), 0);
}
