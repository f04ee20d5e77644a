// The movie toolkit's timecode media handler and user-data text.
//
// A timecode media's description holds the counting (flags, time scale,
// frame duration, frames per second) and, after it, an optional 'name' atom
// naming the source (a 16-bit length, a 16-bit language, then the text in
// encoding 0); each sample is a 32-bit big-endian frame counter.
//
// TCGetTimeCodeAtTime gives, for a media time, the definition of the
// sample that covers it and its timecode: the sample's counter plus the
// whole frames since the sample's start, split into hours, minutes, seconds
// and frames (drop-frame labels skipped under tcDropFrame, hours wrapped at
// 24 under tc24HourMax, a negative count under tcNegTimesOK as its magnitude
// with 0x80 in the minutes). frameNum, definition, record and sourceRef may
// each be null; a source reference returned is the caller's to dispose of
// (DisposeUserData). TCGetSourceRef gives the description's source
// reference: user data holding its 'name' item, or null without one.
//
// GetUserDataText copies into text the index-th (from 1) text entry of the
// item of the type whose language is itlRegionTag.
//
// Statuses: noErr; invalidMedia for a null handler; badComponentSelector for
// a handler of another media; invalidTime for a time no sample covers or -1;
// paramErr for a null or short description or argument, or a damaged
// 'name' atom; userDataItemNotFound; memFullErr.
#pragma once

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/Movies.h"

enum : SInt32 {
    tc24HourMax = 1 << 1,
    tcNegTimesOK = 1 << 2,
};

enum : OSType {
    kUserDataTextName = 0x6E616D65, // 'name'
};

struct TimeCodeTime {
    UInt8 hours;
    UInt8 minutes; // 0x80: negative
    UInt8 seconds;
    UInt8 frames;
};

union TimeCodeRecord {
    TimeCodeTime t;
    SInt32 c;
};

#pragma pack(push, 2)
struct TimeCodeDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt32 resvd3;
    // The fields of a TimeCodeDef, packed as stored; the 'name' atom, when
    // there is one, follows as stored.
    SInt32 flags;
    TimeScale fTimeScale;
    TimeValue frameDuration;
    UInt8 numFrames;
    UInt8 padding;
};
#pragma pack(pop)
typedef TimeCodeDescription *TimeCodeDescriptionPtr;
typedef TimeCodeDescriptionPtr *TimeCodeDescriptionHandle;

ComponentResult TCGetTimeCodeAtTime(MediaHandler mh, TimeValue mediaTime, long *frameNum, TimeCodeDef *tcdef,
                                    TimeCodeRecord *tcrec, UserData *srcRefH);
ComponentResult TCGetSourceRef(MediaHandler mh, TimeCodeDescriptionHandle tcdH, UserData *srefH);
OSErr GetUserDataText(UserData theUserData, Handle text, OSType udType, long index, short itlRegionTag);
OSErr DisposeUserData(UserData theUserData);
