// The movie toolkit's media handlers, their characteristics and public
// information, and the calls that let a movie's handlers work.
//
// A media's handler stands for its media: GetMediaHandler gives it (null for
// a null media) and it is valid as long as the media. Characteristics, by
// media type: 'vide', 'text', 'sbtl' and 'clcp' are visual ('eyes'), 'soun'
// is audible ('ears'); a muxed 'MPEG' stream is 'mpeg', and also visual when
// it holds video and audible when it holds sound; 'tmcd' has none.
// GetMovieIndTrackType with movieTrackCharacteristic finds tracks by these.
//
// MediaGetPublicInfo answers kMPEGFrameRateInfo ('orat') of a muxed MPEG
// stream: its frame rate as 16.16 fixed point, 0 when unknown, in 4 bytes.
// Statuses: noErr; invalidMedia for a null handler; paramErr for a null
// argument or room that is not 4 bytes; badComponentSelector for any other
// selector or handler.
//
// The stand-in draws nothing: MoviesTask, UpdateMovie and
// InvalidateMovieRegion check their movie and record noErr, and a movie
// never plays (GetMovieRate answers 0).
#pragma once

#include "platform/movies/Components.h"
#include "platform/movies/Movies.h"

struct MediaHandlerRecord;
typedef MediaHandlerRecord *MediaHandler;
struct RegionRecord;
typedef RegionRecord **RgnHandle;

enum : OSType {
    VisualMediaCharacteristic = 0x65796573, // 'eyes'
    AudioMediaCharacteristic = 0x65617273,  // 'ears'
    MPEGMediaCharacteristic = 0x6D706567,   // 'mpeg'
    MPEGMediaType = 0x4D504547,             // 'MPEG'
    kMPEGFrameRateInfo = 0x6F726174,        // 'orat'
};

enum : ComponentResult {
    badComponentSelector = static_cast<ComponentResult>(0x80008002),
};

MediaHandler GetMediaHandler(Media theMedia);
ComponentResult MediaHasCharacteristic(MediaHandler mh, OSType characteristic, Boolean *hasIt);
ComponentResult MediaGetPublicInfo(MediaHandler mh, OSType infoSelector, void *infoDataPtr, Size *ioDataSize);

Fixed GetMovieRate(Movie theMovie);
void MoviesTask(Movie theMovie, long maxMilliSecToUse);
OSErr UpdateMovie(Movie theMovie);
OSErr InvalidateMovieRegion(Movie theMovie, RgnHandle invalidRgn);
