// The movie toolkit's movies, tracks, media and samples, over our own
// in-memory movie model (internal/MovieModel.h) and atom reader.
//
// Every call records its status for GetMoviesError on the calling thread
// (noErr on success); calls that answer an OSErr answer the same status.
// Movie, Track and Media values stay valid until their movie is disposed of;
// passing one that was disposed of is the caller's error. Handles a call
// returns belong to the caller. Times are 32-bit values in the movie's time
// scale (tracks, edits) or the media's (samples); samples and tracks are
// numbered from 1.
//
// Opening. OpenMovieFile opens a regular file for reading (the open does
// not block and fstat on the descriptor decides; fnfErr for a missing file,
// ioErr for anything that is no regular file). NewMovieFromFile and
// NewMovieFromDataRef read the file's movie atom with our atom reader; bytes
// without one may be another container (AVI, MPEG streams, DV, WAV, AIFF,
// MXF), which libavformat reads from the same bytes
// (internal/ContainerImport.h): a track per video or sound stream, an MPEG
// stream as one muxed 'MPEG' track. Anything else is invalidMovie.
// NewMovieFromDataRef reads through the registered data handler of the
// reference's type (internal/DataHandlerSource.h; its failure is the call's
// status; cantFindHandler when there is none): EnterMovies registers those
// for 'url ' references holding a file URL and for 'alis' records
// (internal/DataHandlers.h), which a client's handler of the same type
// comes before. Then every data reference of every
// media but a self-reference is checked: an 'alis' record by the absolute
// path it holds (a foreign record's tag 2), a 'url ' by its file URL; each is
// followed only to a regular file, opened as above. Network URLs and any
// other type are never followed. A reference that fails gets the attribute
// kDataRefWasNotResolved; the movie is made all the same and the call
// answers couldNotResolveDataRef. The new-movie flags newMovieActive,
// newMovieDontResolveDataRefs and newMovieDontAskUnresolvedDataRefs change
// nothing else.
//
// Editing. NewTrackMedia gives a new track media on one data reference;
// InsertTrackSegment copies the sample references of a time range of
// another track (never its bytes) into the destination's media, adds the
// source's data references to it, and inserts an edit; the source movie is
// not changed.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/MoviesErrors.h"
#include "platform/movies/QDOffscreen.h"
#include "platform/toolbox/FSSpec.h"
#include "platform/toolbox/MacMemory.h"

struct MovieRecord;
typedef MovieRecord *Movie;
struct TrackRecord;
typedef TrackRecord *Track;
struct MediaRecord;
typedef MediaRecord *Media;
struct UserDataRecord;
typedef UserDataRecord *UserData;

typedef signed char SInt8;
typedef SInt32 TimeValue;
typedef SInt32 TimeScale;
typedef UInt8 *StringPtr;
typedef UInt8 Str255[256];

struct TimeBaseRecord;
typedef TimeBaseRecord *TimeBase;

// A time: a value in units of scale per second.
struct TimeRecord {
    SInt64 value;
    TimeScale scale;
    TimeBase base;
};

// How a timecode track counts: tcDropFrame in flags, frames of
// frameDuration units of fTimeScale, numFrames a second.
struct TimeCodeDef {
    SInt32 flags;
    TimeScale fTimeScale;
    TimeValue frameDuration;
    UInt8 numFrames;
    UInt8 padding;
};

enum : SInt32 {
    tcDropFrame = 1 << 0,
};

// The header every sample description starts with, in host byte order;
// the rest of the description follows as stored (image and sound
// descriptions have their own longer headers, ImageCompression.h and
// SoundDescription.h).
#pragma pack(push, 2)
struct SampleDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
};
#pragma pack(pop)
typedef SampleDescription *SampleDescriptionPtr;
typedef SampleDescriptionPtr *SampleDescriptionHandle;

enum : SInt16 {
    newMovieActive = 1 << 0,
    newMovieDontResolveDataRefs = 1 << 1,
    newMovieDontAskUnresolvedDataRefs = 1 << 2,
};

enum : SInt8 {
    fsRdPerm = 1,
};

// GetMovieIndTrackType's flags: match the media type or a characteristic
// (MediaHandlers.h), count only enabled tracks.
enum : long {
    movieTrackMediaType = 1 << 0,
    movieTrackCharacteristic = 1 << 1,
    movieTrackEnabledOnly = 1 << 2,
};

// GetMediaDataRef's attributes.
enum : long {
    dataRefSelfReference = 1 << 0,
    dataRefWasNotResolved = 1 << 1,
};

enum : OSType {
    VideoMediaType = 0x76696465,        // 'vide'
    SoundMediaType = 0x736F756E,        // 'soun'
    TextMediaType = 0x74657874,         // 'text'
    TimeCodeMediaType = 0x746D6364,     // 'tmcd'
    URLDataHandlerSubType = 0x75726C20, // 'url '
    rAliasType = 0x616C6973,            // 'alis'
};

// FlattenMovieDataToDataRef's flags: flattenAddMovieToDataFork is always in
// effect; see platform/movies/internal/MovieWriter.h for the rest.
enum : long {
    flattenAddMovieToDataFork = 1L << 0,
    flattenActiveTracksOnly = 1L << 2,
    flattenDontInterleaveFlatten = 1L << 3,
    flattenDataMoovFirst = 1L << 6,
};

// The create flags of a new movie file.
enum : long {
    createMovieFileDeleteCurFile = 1L << 31,
    createMovieFileDontCreateResFile = 1L << 28,
};

typedef SInt16 ScriptCode;

constexpr short kFullVolume = 0x100;

// EnterMovies also registers the toolkit's built-in components (codecs,
// MediaHandlers.h, the local-file data handlers), once per process.
OSErr EnterMovies();
void ExitMovies();
OSErr GetMoviesError();

OSErr OpenMovieFile(const FSSpec *fileSpec, SInt16 *resRefNum, SInt8 permission);
OSErr CloseMovieFile(SInt16 resRefNum);
// resId and resName may be null; *dataRefWasChanged, when given, is false.
OSErr NewMovieFromFile(Movie *theMovie, SInt16 resRefNum, SInt16 *resId, StringPtr resName, SInt16 newMovieFlags,
                       Boolean *dataRefWasChanged);
OSErr NewMovieFromDataRef(Movie *theMovie, SInt16 flags, SInt16 *id, Handle dataRef, OSType dataRefType);
// A 'url ' data reference holding the URL's text (zero-terminated).
OSErr QTNewDataReferenceFromCFURL(CFURLRef url, UInt32 flags, Handle *outDataRef, OSType *outDataRefType);
// An empty movie at time scale 600.
Movie NewMovie(long flags);
void DisposeMovie(Movie theMovie);

TimeScale GetMovieTimeScale(Movie theMovie);
// Changes the scale the movie's times are given in; edits keep their own
// units, so changing it back gives every time back exactly.
void SetMovieTimeScale(Movie theMovie, TimeScale timeScale);
TimeValue GetMovieDuration(Movie theMovie);
// The bounds of the largest track, from (0, 0).
void GetMovieNaturalBoundsRect(Movie theMovie, Rect *naturalBounds);
void GetMovieMatrix(Movie theMovie, MatrixRecord *matrix);
void SetMovieMatrix(Movie theMovie, const MatrixRecord *matrix);
// The matrix that maps srcRect onto dstRect (scale, then translate).
void RectMatrix(MatrixRecord *dst, const Rect *srcRect, const Rect *dstRect);
// The world the movie draws into (MovieRendering.h); null draws nowhere.
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh);
void GetMovieGWorld(Movie theMovie, CGrafPtr *port, GDHandle *gdh);
UserData GetMovieUserData(Movie theMovie);

long GetMovieTrackCount(Movie theMovie);
Track GetMovieIndTrack(Movie theMovie, long index);
// The index-th track whose media type (with movieTrackMediaType) or
// characteristic (with movieTrackCharacteristic) is trackType, counting only
// enabled tracks with movieTrackEnabledOnly; null when there is none, and
// paramErr unless exactly one of the first two flags is given.
Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags);
Boolean GetTrackEnabled(Track theTrack);
void SetTrackEnabled(Track theTrack, Boolean isEnabled);
Media GetTrackMedia(Track theTrack);
Movie GetTrackMovie(Track theTrack);
TimeValue GetTrackDuration(Track theTrack);
// The movie time at which the track's first non-empty edit starts.
TimeValue GetTrackOffset(Track theTrack);
void GetTrackDimensions(Track theTrack, Fixed *width, Fixed *height);
UserData GetTrackUserData(Track theTrack);
// A track's time, in the movie's scale, as its media's time; -1 where an
// empty edit or nothing lies.
TimeValue TrackTimeToMediaTime(TimeValue value, Track theTrack);

// Copies the index-th (from 1) item of the type into data, resized to fit:
// noErr, userDataItemNotFound, paramErr for a null argument.
OSErr GetUserData(UserData theUserData, Handle data, OSType udType, long index);
short CountUserDataType(UserData theUserData, OSType udType);

// mediaType, creatorName and creatorManufacturer may each be null.
void GetMediaHandlerDescription(Media theMedia, OSType *mediaType, Str255 creatorName, OSType *creatorManufacturer);
Track GetMediaTrack(Media theMedia);
TimeScale GetMediaTimeScale(Media theMedia);
TimeValue GetMediaDuration(Media theMedia);
long GetMediaSampleCount(Media theMedia);
long GetMediaSampleDescriptionCount(Media theMedia);
// Fills descH (resized) with the index-th description in host byte order.
void GetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH);
void SampleNumToMediaTime(Media theMedia, long logicalSampleNum, TimeValue *sampleTime, TimeValue *sampleDuration);
// Reads the bytes of the sample at time into dataOut (resized to fit, up to
// maxSizeToGrow when that is not 0), one sample only. Every output pointer
// may be null.
OSErr GetMediaSample(Media theMedia, Handle dataOut, long maxSizeToGrow, long *size, TimeValue time,
                     TimeValue *sampleTime, TimeValue *durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                     long *sampleDescriptionIndex, long maxNumberOfSamples, long *numberOfSamples, short *sampleFlags);
OSErr GetMediaDataRefCount(Media theMedia, short *count);
// dataRef (a copy of the reference's bytes), dataRefType and
// dataRefAttributes may each be null.
OSErr GetMediaDataRef(Media theMedia, short index, Handle *dataRef, OSType *dataRefType, long *dataRefAttributes);

Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, short trackVolume);
// Copies the enabled state, matrix, layer, alternate group, volume and user
// data.
OSErr CopyTrackSettings(Track srcTrack, Track dstTrack);
// dataRef may be null (then the media refers to its movie's own file).
Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
OSErr BeginMediaEdits(Media theMedia);
OSErr EndMediaEdits(Media theMedia);
// Writes the movie as one self-contained movie file through the data
// handler of dataRefType, chosen as NewMovieFromDataRef chooses one: set
// data reference (10), create file (25, deleting the current file under
// createMovieFileDeleteCurFile), file type 'MooV' (43), open for write (5),
// the bytes at rising offsets (47, or 21), the size (50, or 23), flush (4),
// close for write (6). badComponentSelector from 43 or 4 is no failure.
// Answers no new movie; GetMoviesError gives paramErr for a muxed 'MPEG'
// track (before the handler is opened), cantFindHandler when no such
// handler is registered, else the first failing answer of the handler,
// which ends the write and closes the handler.
Movie FlattenMovieDataToDataRef(Movie theMovie, long movieFlattenFlags, Handle dataRef, OSType dataRefType,
                                OSType creator, ScriptCode scriptTag, long createMovieFileFlags);
OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn);
