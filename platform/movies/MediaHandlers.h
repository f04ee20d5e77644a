// The movie toolkit's media handlers: components of type 'mhlr' that draw,
// step and describe one kind of media, one request per selector.
//
// EnterMovies registers the generic base media handler (subtype 'gnrc'),
// the delegate from which a client's media handler is derived: the client
// opens it and passes it every request the client does not answer itself.
// Besides open, close, can-do and target, the generic handler answers noErr
// to every media-handler request (selectors 0x500 to 0x5FF) and
// badComponentSelector to anything else; its can-do answers 1 for each
// selector it answers. Its target, the instance it addresses, is itself
// until a target request names another.
//
// The toolkit hands no track to a client's media handler: drawing and
// stepping stay with its own renderer.
//
// A media's handler stands for its media: GetMediaHandler gives it (null for
// a null media) and it is valid as long as the media. Characteristics, by
// media type: 'vide', 'text', 'sbtl' and 'clcp' are visual ('eyes'), 'soun'
// is audible ('ears'); a muxed 'MPEG' stream is 'mpeg', and visual when it
// carries video, audible when it carries sound; 'tmcd' has none.
// GetMovieIndTrackType with movieTrackCharacteristic finds tracks by these.
//
// MediaGetPublicInfo answers kMPEGFrameRateInfo ('orat') of a muxed MPEG
// stream: its first video stream's frame rate (libavformat's r_frame_rate,
// else its average) as 16.16 fixed point, 0 when unknown, in 4 bytes.
// Statuses: noErr; invalidMedia for a null handler; paramErr for a null
// argument or room that is not 4 bytes; badComponentSelector for any other
// selector or handler.
//
// Drawing is the renderer's (MovieRendering.h): InvalidateMovieRegion asks
// it to draw the whole movie again. A movie never plays (GetMovieRate
// answers 0).
#pragma once

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/MovieRendering.h"
#include "platform/movies/Movies.h"
#include "platform/movies/Regions.h"

enum : OSType {
    MediaHandlerType = FourCC("mhlr"),
    kGenericMediaHandlerSubType = FourCC("gnrc"),
};

// The media-handler requests a derived handler answers itself.
enum : SInt16 {
    kMediaInitializeSelect = 0x501,
    kMediaIdleSelect = 0x503,
    kMediaSetGWorldSelect = 0x50C,
    kMediaSetDimensionsSelect = 0x50D,
    kMediaSetClipSelect = 0x50E,
    kMediaSetMatrixSelect = 0x50F,
    kMediaHasCharacteristicSelect = 0x51A,
    kMediaGetNextStepTimeSelect = 0x522,
};

// What a media handler is told of its media when the media is complete
// (the initialize request): the media with its track and movie, their time
// scales and durations, and the track's dimensions.
struct GetMovieCompleteParams {
    Media theMedia;
    Track theTrack;
    Movie theMovie;
    TimeScale movieScale;
    TimeScale mediaScale;
    TimeValue movieDuration;
    TimeValue trackDuration;
    TimeValue mediaDuration;
    Fixed width;
    Fixed height;
};

struct MediaHandlerRecord;
typedef MediaHandlerRecord *MediaHandler;

enum : OSType {
    VisualMediaCharacteristic = 0x65796573, // 'eyes'
    AudioMediaCharacteristic = 0x65617273,  // 'ears'
    MPEGMediaCharacteristic = 0x6D706567,   // 'mpeg'
    MPEGMediaType = 0x4D504547,             // 'MPEG'
    kMPEGFrameRateInfo = 0x6F726174,        // 'orat'
};

MediaHandler GetMediaHandler(Media theMedia);
ComponentResult MediaHasCharacteristic(MediaHandler mh, OSType characteristic, Boolean *hasIt);
ComponentResult MediaGetPublicInfo(MediaHandler mh, OSType infoSelector, void *infoDataPtr, Size *ioDataSize);

Fixed GetMovieRate(Movie theMovie);
OSErr InvalidateMovieRegion(Movie theMovie, RgnHandle invalidRgn);
