// The movie toolkit's renderer: a movie's drawing world, its current time
// and play hints, drawing the frame at that time, and the times at which the
// frame changes.
//
// The world the movie draws into is the one SetMovieGWorld (Movies.h)
// names; null draws nowhere. It must outlive its use by the movie. Naming a
// world, even the same one again, ends the tracks' decoders (their
// sequences are bound to the world) and asks for a redraw. Drawing goes
// through the toolkit's decompression sequences (ImageCompression.h), so a
// registered client decompressor serves the movie as it serves any caller.
//
// MoviesTask draws every enabled visual track (media type 'vide', and the
// video of a muxed 'MPEG' stream, whose frames are its container's video
// packets) at the movie's time into its world: the frame shown at that
// time through the track's edits (by display time), from its image size
// onto the track's dimensions, placed by the track's matrix and then the
// movie's, so the movie fills its movie box (the natural bounds unless a
// matrix moves it). Tracks of higher layers are drawn first. A track is
// drawn only when the frame to show, the matrix or the accuracy changed,
// or after a new world, UpdateMovie or InvalidateMovieRegion asked for a
// redraw. Each track keeps its decoder between calls: the next frame in
// decode order goes on from the last one, while a jump, a step back or the
// same frame drawn again flushes it and decodes from the nearest earlier
// sync sample. hintsHighQuality asks for accuracy codecHighQuality
// (bicubic scaling), else codecNormalQuality; both fields of interlaced
// frames are always drawn, whatever hintsSingleField says. The first failure of the last MoviesTask (reading
// a sample, beginning a sequence, decompressing a frame) is the status that
// GetMovieStatus answers, with the track it came from; noErr otherwise.
// InvalidateMovieRegion (MediaHandlers.h) asks for a redraw of the whole
// movie, whatever region it is given.
//
// GetMovieNextInterestingTime with nextTimeMediaSample answers the least
// movie time after time (at a positive rate) at which an enabled track of
// one of the media types or characteristics given (any enabled track when
// numMediaTypes is 0) starts to show a sample: a sample's display start
// inside one of the track's edits, or the start of an edit that shows
// media; a muxed MPEG stream's frames count as its samples.
// *interestingTime is -1 when there is none; *interestingDuration,
// when asked for, is how long the track shows that sample there. Other
// flags and a rate of 0 or below answer paramErr.
//
// Statuses: noErr; invalidMovie for a null movie; paramErr for a null
// output or an unsupported argument. All times are in the movie's time
// scale and computed in 64 bits.
#pragma once

#include "platform/movies/Components.h"
#include "platform/movies/Movies.h"

typedef SInt32 PlayHintsFlags;

enum : PlayHintsFlags {
    hintsHighQuality = 1 << 8,
    hintsSingleField = 1 << 20,
};

enum : SInt16 {
    nextTimeMediaSample = 1 << 0,
};

void SetMoviePlayHints(Movie theMovie, long flags, long flagsMask);
void SetMovieTimeValue(Movie theMovie, TimeValue newtime);

void MoviesTask(Movie theMovie, long maxMilliSecToUse);
OSErr UpdateMovie(Movie theMovie);
// firstProblemTrack, when given, receives the failing track (null when none).
ComponentResult GetMovieStatus(Movie theMovie, Track *firstProblemTrack);

void GetMovieNextInterestingTime(Movie theMovie, SInt16 interestingTimeFlags, SInt16 numMediaTypes,
                                 const OSType *whichMediaTypes, TimeValue time, Fixed rate, TimeValue *interestingTime,
                                 TimeValue *interestingDuration);
