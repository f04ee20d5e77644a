// The movie toolkit's sample references, display times and sample
// descriptions written back.
//
// GetMediaSampleReferences64 describes the samples from the one covering
// dataIn on, one record per maximal run of consecutive samples that lie in
// one chunk with equal size, duration, sync flag and description (the
// record's dataOffset is the first sample's, dataSize the size of one), at
// most maxNumberOfEntries records. *dataTime and *dataDuration, when given,
// receive the first sample's start and the time the records cover. A media
// whose samples have a non-zero display offset answers
// mediaHasDisplayOffsetsErr: its samples are not shown in decode order.
//
// SampleNumToMediaDisplayTime gives a sample's display time (its decode time
// plus its display offset) and display duration (the next display time in
// display order minus its own; the last keeps its decode duration). Either
// output may be null; a sample that is none records invalidTime.
//
// SetMediaSampleDescription replaces the index-th description with the
// handle's (in the host byte order GetMediaSampleDescription gives).
//
// Statuses: noErr; invalidMedia; paramErr for a null argument or a bad
// count; invalidTime for a time past the media; invalidSampleDescIndex;
// memFullErr.
#pragma once

#include "platform/movies/Movies.h"

typedef SInt64 TimeValue64;

inline constexpr OSErr mediaHasDisplayOffsetsErr = -9461;

enum : SInt16 {
    mediaSampleNotSync = 1 << 0,
};

#pragma pack(push, 2)
struct SampleReference64Record {
    UInt64 dataOffset;
    UInt32 dataSize;
    TimeValue durationPerSample;
    UInt32 numberOfSamples;
    SInt16 sampleFlags;
};
#pragma pack(pop)
typedef SampleReference64Record *SampleReference64Ptr;

OSErr GetMediaSampleReferences64(Media theMedia, TimeValue64 dataIn, TimeValue64 *dataTime, TimeValue64 *dataDuration,
                                 SampleReference64Ptr sampleRefs, long maxNumberOfEntries, long *actualNumberofEntries);
void SampleNumToMediaDisplayTime(Media theMedia, TimeValue64 logicalSampleNum, TimeValue64 *sampleDisplayTime,
                                 TimeValue64 *sampleDisplayDuration);
OSErr SetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH);
