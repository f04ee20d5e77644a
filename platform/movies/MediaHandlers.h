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
#pragma once

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"

// A clip region, handed on by media handlers and never looked into here.
struct MacRegion;
typedef MacRegion **RgnHandle;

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
