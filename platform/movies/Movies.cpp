/*
 * Implements the movie toolkit's calls for opening files, making movies, reading their tracks,
 * media and samples, and building new tracks from parts of others. A file or data reference
 * becomes a byte source, which makeMovie parses into a MovieRecord; the movie owns its tracks and
 * a track its media, so pointers handed out last no longer than the movie. Nearly all calls record
 * a status for GetMoviesError, which is how a caller tells a plain 0 or null from a failure. Edits
 * are read through placedEdits, which gives their start and length in movie time, while media
 * times are in the media's own scale. Open files sit in one table shared by the process and
 * guarded by a mutex.
 */
#include "platform/movies/Movies.h"

#include "platform/movies/internal/AtomReader.h"
#include "platform/movies/internal/Characteristics.h"
#include "platform/movies/internal/Codecs.h"
#include "platform/movies/internal/ContainerImport.h"
#include "platform/movies/internal/DataHandlerSource.h"
#include "platform/movies/internal/DataHandlers.h"
#include "platform/movies/internal/DataReferences.h"
#include "platform/movies/internal/DescriptionLayout.h"
#include "platform/movies/internal/GenericMediaHandler.h"
#include "platform/movies/internal/LastError.h"
#include "platform/movies/internal/MovieWriter.h"
#include "platform/movies/internal/Refusal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

using namespace platform::movies::internal;

namespace {

// Records the status for GetMoviesError and hands it back, so that a call can record and return in
// one statement.
OSErr answer(OSErr status) { return recordStatus(status); }

// For calls whose result is not a status. Value is deduced from the argument, so a caller passing
// nullptr has to name the type, as in answerWith<Track>.
template <class Value> Value answerWith(OSErr status, Value value) {
    recordStatus(status);
    return value;
}

// The files opened by OpenMovieFile, by reference number. The mutex guards both the map and last,
// the number handed out most recently.
struct OpenFiles {
    std::mutex mutex;
    std::map<SInt16, std::shared_ptr<const ByteSource>> files;
    SInt16 last = 0;
};

// Allocated once and never freed, so the table is still there while static objects are destroyed
// at exit.
OpenFiles &openFiles() {
    static OpenFiles &shared = *new OpenFiles;
    return shared;
}

// Returns a share of the source taken under the lock, so a CloseMovieFile on another thread cannot
// free it while the caller reads.
std::shared_ptr<const ByteSource> openFile(SInt16 resRefNum) {
    OpenFiles &shared = openFiles();
    std::lock_guard lock(shared.mutex);
    auto found = shared.files.find(resRefNum);
    return found == shared.files.end() ? nullptr : found->second;
}

// ENOTDIR means that a part of the path is not a directory, so the file does not exist either;
// other errors become ioErr.
OSErr statusOfOpenFailure(int error) { return error == ENOENT || error == ENOTDIR ? OSErr(fnfErr) : OSErr(ioErr); }

// Replaces the handle's whole contents; false when it could not be resized.
bool copyIntoHandle(Handle handle, const void *bytes, size_t size) {
    // Resizing may move the block, so *handle is read only afterwards.
    SetHandleSize(handle, Size(size));
    if (MemError() != noErr) {
        return false;
    }
    // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
    if (size != 0) {
        std::memcpy(*handle, bytes, size);
    }
    return true;
}

// Reads the movie from source into a new movie: the movie and noErr, or
// couldNotResolveDataRef with the movie made; null with any other failure.
OSErr makeMovie(Movie *theMovie, std::shared_ptr<const ByteSource> source, SInt16 flags) {
    if (theMovie == nullptr) {
        return answer(paramErr);
    }
    *theMovie = nullptr;
    // The nothrow form turns a failed allocation into memFullErr instead of an exception.
    auto *movie = new (std::nothrow) MovieRecord;
    if (movie == nullptr) {
        return answer(memFullErr);
    }
    movie->source = std::move(source);
    movie->active = (flags & newMovieActive) != 0;
    OSErr status = readMovieAtoms(*movie->source, *movie);
    // Bytes without a movie atom may be another container, which refers to
    // nothing outside itself.
    const bool otherContainer = status == invalidMovie;
    // Only invalidMovie leads to the importer; any other failure of readMovieAtoms stands.
    if (otherContainer) {
        status = importContainer(movie->source, *movie);
    }
    if (status != noErr) {
        // The partly read record is freed here, and *theMovie is still null from above.
        delete movie;
        return answer(status);
    }
    *theMovie = movie;
    // An imported container skips the resolving step. With couldNotResolveDataRef the caller still
    // receives the movie and has to dispose of it.
    return answer(otherContainer || resolveDataReferences(*movie) ? OSErr(noErr) : couldNotResolveDataRef);
}

// To 16.16 fixed point, cut toward zero: 1.5 becomes 98304.
Fixed toFixed(double value) { return Fixed(value * 65536.0); }

// The part of an edit from offset (movie time into the edit) on.
Edit tailOf(const PlacedEdit &placed, int64_t offset, const TrackRecord &track) {
    Edit tail = placed.edit;
    // The length is in movie time whatever scale the edit used before, so duration and scale
    // change together.
    tail.duration = placed.length - offset;
    tail.durationScale = track.movie->timeScale;
    // An empty edit keeps its negative media time. Otherwise the start moves on by the offset in
    // media units: 300 at movie scale 600 is 22050 at media scale 44100.
    if (tail.mediaTime >= 0) {
        tail.mediaTime += rescale(offset, track.movie->timeScale, track.media->timeScale);
    }
    return tail;
}

// Inserts edits into the track at movie time at, splitting the edit there
// and padding with an empty edit when at lies past the end.
void insertEdits(TrackRecord &track, int64_t at, const std::vector<Edit> &inserted) {
    // The new list is built beside the old one. Inserting at 200 into a single edit over [0, 600)
    // gives a head of 200, the inserted edits, and a tail of 400 whose media time has moved on by
    // the same 200.
    std::vector<Edit> edits;
    bool placedNew = false;
    int64_t end = 0;
    for (const PlacedEdit &placed : placedEdits(track)) {
        end = placed.start + placed.length;
        // Picks the first edit that ends after at. A time on the border of two edits therefore
        // falls at the start of the second, which is kept whole behind the inserted edits.
        if (!placedNew && at < end) {
            if (at > placed.start) {
                Edit head = placed.edit;
                head.duration = at - placed.start;
                head.durationScale = track.movie->timeScale;
                edits.push_back(head);
            }
            edits.insert(edits.end(), inserted.begin(), inserted.end());
            edits.push_back(at > placed.start ? tailOf(placed, at - placed.start, track) : placed.edit);
            placedNew = true;
            continue;
        }
        edits.push_back(placed.edit);
    }
    // Reached when at is at or past the end of the last edit, or when the track has no edits.
    if (!placedNew) {
        // With the track ending at 600 and at = 900, an empty edit of 300 fills the gap, so the
        // new material starts at the time asked for.
        if (at > end) {
            edits.push_back(Edit{at - end, track.movie->timeScale, -1, 0x10000});
        }
        edits.insert(edits.end(), inserted.begin(), inserted.end());
    }
    track.edits = std::move(edits);
    track.hasEdits = true;
}

// Copies the references of the source media's samples that cover
// [mediaStart, mediaStart + mediaLength) into the destination media, with
// the source's descriptions and data references; the edit that shows them.
bool copySamples(const MediaRecord &source, MediaRecord &destination, int64_t mediaStart, int64_t mediaLength,
                 Edit &edit) {
    uint64_t first = 0;
    uint64_t last = 0;
    // The last sample is the one shown at the range's final unit: start 1000 and length 500 look
    // up 1499. The max keeps a zero length from looking before the start. A failed lookup returns
    // before the destination is changed.
    if (!source.samples.sampleAt(mediaStart, first) ||
        !source.samples.sampleAt(std::max<int64_t>(mediaStart, mediaStart + mediaLength - 1), last)) {
        return false;
    }
    int64_t firstStart = 0;
    int32_t firstDuration = 0;
    source.samples.timeOf(first, firstStart, firstDuration);
    // Both shifts are the list sizes before anything is appended. They turn the source's indexes
    // into indexes of the destination's longer lists, so they must be taken first.
    const uint32_t descriptionShift = uint32_t(destination.descriptions.size());
    const uint16_t referenceShift = uint16_t(destination.dataReferences.size());
    // Taken by value, since the index bytes are rewritten and the source's description must stay
    // as it is.
    for (StoredDescription description : source.descriptions) {
        const uint16_t index = uint16_t(description.dataRefIndex() + referenceShift);
        // The data reference index is big-endian in bytes 14 and 15 of a stored description. Index
        // 1, appended behind two existing references, becomes 3 and is stored as 0, 3.
        description.stored[14] = uint8_t(index >> 8);
        description.stored[15] = uint8_t(index);
        destination.descriptions.push_back(std::move(description));
    }
    destination.dataReferences.insert(destination.dataReferences.end(), source.dataReferences.begin(),
                                      source.dataReferences.end());
    // The end of the destination's media before the append is where the first copied sample will
    // start.
    const int64_t appendedAt = destination.samples.duration();
    destination.samples.appendFrom(source.samples, first, last - first + 1, descriptionShift);
    // Whole samples are copied, so the first may begin before mediaStart, and the edit skips that
    // part. With 5000 units already in the destination, a sample starting at 1000 and mediaStart
    // 1300, the edit shows media from 5300.
    edit = Edit{mediaLength, source.timeScale, appendedAt + (mediaStart - firstStart), 0x10000};
    return true;
}

// Builds a media's data reference and tries to open what it names. A null handle means the movie's
// own data, so the reference shares the movie's source.
DataReference referenceFrom(Handle dataRef, OSType dataRefType, const MovieRecord &movie) {
    DataReference reference;
    if (dataRef == nullptr) {
        reference.type = rAliasType;
        reference.attributes = kDataRefIsSelfContained;
        reference.source = movie.source;
        return reference;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(*dataRef);
    reference.type = dataRefType;
    reference.bytes.assign(bytes, bytes + GetHandleSize(dataRef));
    const std::string path = pathOfDataReference(reference);
    reference.source = path.empty() ? nullptr : openRegularFile(path.c_str());
    // A reference that cannot be opened is kept with its bytes and a flag instead of failing the
    // call; GetMediaSample later answers couldNotResolveDataRef for its null source.
    if (reference.source == nullptr) {
        reference.attributes = kDataRefWasNotResolved;
    }
    return reference;
}

} // namespace

// Registers the built-in codecs, the generic media handler and the local file data handlers. Each
// call goes through all the steps again.
OSErr EnterMovies() {
    countEnterMovies();
    registerBuiltInCodecs();
    registerGenericMediaHandler();
    registerLocalFileDataHandlers();
    return answer(noErr);
}

// Undoes nothing that EnterMovies registered; it only records noErr.
void ExitMovies() { answer(noErr); }

// Records nothing itself, so it must be asked before another toolkit call replaces the status.
OSErr GetMoviesError() { return lastStatus(); }

OSErr OpenMovieFile(const FSSpec *fileSpec, SInt16 *resRefNum, SInt8 /*permission*/) {
    UInt8 path[PATH_MAX];
    if (resRefNum == nullptr || FSSpecMakePath(fileSpec, path, sizeof path) != noErr) {
        return answer(paramErr);
    }
    auto source = openRegularFile(reinterpret_cast<const char *>(path));
    // errno still belongs to the failed open here; a call placed in between could overwrite it.
    if (source == nullptr) {
        return answer(statusOfOpenFailure(errno));
    }
    OpenFiles &shared = openFiles();
    std::lock_guard lock(shared.mutex);
    // Numbers run from 1 to 32767 and then start over at 1, passing those still open. Counting on
    // from the last one keeps a number just closed from being given out again at once.
    do {
        shared.last = SInt16(shared.last == INT16_MAX ? 1 : shared.last + 1);
    } while (shared.files.count(shared.last) != 0);
    shared.files.emplace(shared.last, std::move(source));
    *resRefNum = shared.last;
    return answer(noErr);
}

// Drops only the table's share of the source, so a movie made from the file can go on reading it.
// Closing a number twice answers badMovieRefNum.
OSErr CloseMovieFile(SInt16 resRefNum) {
    OpenFiles &shared = openFiles();
    std::lock_guard lock(shared.mutex);
    return answer(shared.files.erase(resRefNum) == 1 ? OSErr(noErr) : badMovieRefNum);
}

OSErr NewMovieFromFile(Movie *theMovie, SInt16 resRefNum, SInt16 *resId, StringPtr resName, SInt16 newMovieFlags,
                       Boolean *dataRefWasChanged) {
    if (resId != nullptr) {
        *resId = 0;
    }
    if (resName != nullptr) {
        // A Pascal string starts with its length, so a 0 there makes the name empty.
        resName[0] = 0;
    }
    if (dataRefWasChanged != nullptr) {
        *dataRefWasChanged = false;
    }
    auto source = openFile(resRefNum);
    if (source == nullptr) {
        // This path returns before makeMovie, which would otherwise have cleared the output.
        if (theMovie != nullptr) {
            *theMovie = nullptr;
        }
        return answer(badMovieRefNum);
    }
    return makeMovie(theMovie, std::move(source), newMovieFlags);
}

OSErr NewMovieFromDataRef(Movie *theMovie, SInt16 flags, SInt16 *id, Handle dataRef, OSType dataRefType) {
    if (id != nullptr) {
        *id = 0;
    }
    // Cleared before the arguments are checked, so a null dataRef also leaves a null movie.
    if (theMovie != nullptr) {
        *theMovie = nullptr;
    }
    if (theMovie == nullptr || dataRef == nullptr) {
        return answer(paramErr);
    }
    std::shared_ptr<const DataHandlerByteSource> handled;
    if (const OSErr found = openDataHandlerSource(dataRef, dataRefType, handled); found != noErr) {
        return answer(found);
    }
    // handled is copied, not moved, because its status is asked for after the reading is done.
    const OSErr status = makeMovie(theMovie, handled, flags);
    // The handler's own failure is the status the caller is told.
    return handled->status() == noErr ? status : answer(handled->status());
}

// Makes a URL data reference: a handle with the URL's text as UTF-8 and a closing zero byte. On
// success the handle belongs to the caller.
OSErr QTNewDataReferenceFromCFURL(CFURLRef url, UInt32 /*flags*/, Handle *outDataRef, OSType *outDataRefType) {
    if (url == nullptr || outDataRef == nullptr || outDataRefType == nullptr) {
        return answer(paramErr);
    }
    const CFStringRef text = CFURLGetString(url);
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so 4 for each plus the terminator is enough
    // room: 10 units get 41 bytes.
    const CFIndex room = CFStringGetLength(text) * 4 + 1;
    Handle dataRef = NewHandle(room);
    if (dataRef == nullptr) {
        return answer(memFullErr);
    }
    if (!CFStringGetCString(text, *dataRef, room, kCFStringEncodingUTF8)) {
        DisposeHandle(dataRef);
        return answer(paramErr);
    }
    // Cuts the handle from the estimate down to the text and its terminator, 25 bytes for 24
    // characters.
    SetHandleSize(dataRef, Size(std::strlen(*dataRef) + 1));
    *outDataRef = dataRef;
    *outDataRefType = URLDataHandlerSubType;
    return answer(noErr);
}

// The caller owns the movie and ends it with DisposeMovie. A failed allocation gives null and
// memFullErr.
Movie NewMovie(long flags) {
    auto *movie = new (std::nothrow) MovieRecord;
    if (movie != nullptr) {
        movie->active = (flags & newMovieActive) != 0;
    }
    return answerWith(movie == nullptr ? OSErr(memFullErr) : OSErr(noErr), movie);
}

// Also ends the tracks, media and user data inside, so pointers obtained from this movie are
// invalid afterwards. Deleting null does nothing, and noErr is recorded then too.
void DisposeMovie(Movie theMovie) {
    delete theMovie;
    answer(noErr);
}

TimeScale GetMovieTimeScale(Movie theMovie) {
    return theMovie == nullptr ? answerWith(invalidMovie, 0) : answerWith(noErr, theMovie->timeScale);
}

void SetMovieTimeScale(Movie theMovie, TimeScale timeScale) {
    if (theMovie == nullptr || timeScale <= 0) {
        answer(theMovie == nullptr ? invalidMovie : OSErr(paramErr));
        return;
    }
    // Only the scale is stored; no time is converted here.
    theMovie->timeScale = timeScale;
    answer(noErr);
}

TimeValue GetMovieDuration(Movie theMovie) {
    return theMovie == nullptr ? answerWith(invalidMovie, 0) : answerWith(noErr, TimeValue(movieDuration(*theMovie)));
}

void GetMovieNaturalBoundsRect(Movie theMovie, Rect *naturalBounds) {
    if (theMovie == nullptr || naturalBounds == nullptr) {
        answer(theMovie == nullptr ? invalidMovie : OSErr(paramErr));
        return;
    }
    // The box starts at 0, 0 and only grows to the right and down. A track 320 wide placed at x =
    // 40 extends it to 360; disabled tracks count as well.
    Rect bounds{0, 0, 0, 0};
    for (const auto &track : theMovie->tracks) {
        if (track->width <= 0 || track->height <= 0) {
            continue;
        }
        // Elements 6 and 7 of the flat matrix are the translation in 16.16, so the shift leaves
        // whole pixels.
        const int left = track->matrix[6] >> 16;
        const int top = track->matrix[7] >> 16;
        bounds.right = SInt16(std::max<int>(bounds.right, left + (track->width >> 16)));
        bounds.bottom = SInt16(std::max<int>(bounds.bottom, top + (track->height >> 16)));
    }
    *naturalBounds = bounds;
    answer(noErr);
}

void GetMovieMatrix(Movie theMovie, MatrixRecord *matrix) {
    if (theMovie == nullptr || matrix == nullptr) {
        answer(theMovie == nullptr ? invalidMovie : OSErr(paramErr));
        return;
    }
    // Copied as one block, so both matrices must keep the same element order and size.
    std::memcpy(matrix->matrix, theMovie->matrix, sizeof theMovie->matrix);
    answer(noErr);
}

void SetMovieMatrix(Movie theMovie, const MatrixRecord *matrix) {
    if (theMovie == nullptr) {
        answer(invalidMovie);
        return;
    }
    // Null stands for the default matrix, which is read from a freshly made record so that it is
    // defined in one place.
    if (matrix == nullptr) {
        const MovieRecord identity;
        std::memcpy(theMovie->matrix, identity.matrix, sizeof identity.matrix);
    } else {
        std::memcpy(theMovie->matrix, matrix->matrix, sizeof theMovie->matrix);
    }
    answer(noErr);
}

// Fills in a scale followed by a translation that map srcRect onto dstRect. It records no status,
// and with a null argument leaves dst unchanged.
void RectMatrix(MatrixRecord *dst, const Rect *srcRect, const Rect *dstRect) {
    if (dst == nullptr || srcRect == nullptr || dstRect == nullptr) {
        return;
    }
    const int sourceWidth = srcRect->right - srcRect->left;
    const int sourceHeight = srcRect->bottom - srcRect->top;
    // An empty source side gets scale 1 instead of a division by zero.
    const double scaleX = sourceWidth == 0 ? 1.0 : double(dstRect->right - dstRect->left) / sourceWidth;
    const double scaleY = sourceHeight == 0 ? 1.0 : double(dstRect->bottom - dstRect->top) / sourceHeight;
    *dst = MatrixRecord{};
    dst->matrix[0][0] = toFixed(scaleX);
    dst->matrix[1][1] = toFixed(scaleY);
    // Takes off the scaled source origin. For a source from 20 to 340 and a destination from 10 to
    // 650 the scale is 2 and the translation -30, so 20 lands on 10.
    dst->matrix[2][0] = toFixed(dstRect->left - srcRect->left * scaleX);
    dst->matrix[2][1] = toFixed(dstRect->top - srcRect->top * scaleY);
    // The last column is in 2.30 fixed point, where this is 1.0; the other elements set here are
    // 16.16.
    dst->matrix[2][2] = 0x40000000;
}

// The pointer leads into the movie's record; the caller does not own it.
UserData GetMovieUserData(Movie theMovie) {
    return theMovie == nullptr ? answerWith<UserData>(invalidMovie, nullptr) : answerWith(noErr, &theMovie->userData);
}

long GetMovieTrackCount(Movie theMovie) {
    return theMovie == nullptr ? answerWith(invalidMovie, 0L) : answerWith(noErr, long(theMovie->tracks.size()));
}

// Indexes start at 1; one out of range answers null and invalidTrack.
Track GetMovieIndTrack(Movie theMovie, long index) {
    if (theMovie == nullptr || index < 1 || size_t(index) > theMovie->tracks.size()) {
        return answerWith<Track>(theMovie == nullptr ? invalidMovie : invalidTrack, nullptr);
    }
    return answerWith(noErr, theMovie->tracks[size_t(index) - 1].get());
}

Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags) {
    const bool byType = (flags & movieTrackMediaType) != 0;
    // Exactly one of the two search flags has to be set; with both or neither the two sides are
    // equal and the answer is paramErr.
    if (theMovie == nullptr || byType == ((flags & movieTrackCharacteristic) != 0)) {
        return answerWith<Track>(theMovie == nullptr ? invalidMovie : OSErr(paramErr), nullptr);
    }
    for (const auto &track : theMovie->tracks) {
        const bool matches = track->media != nullptr && (byType ? track->media->mediaType == trackType
                                                                : mediaHasCharacteristic(*track->media, trackType));
        const bool counts = matches && ((flags & movieTrackEnabledOnly) == 0 || track->enabled);
        // The index counts down on matching tracks only, so index 2 is the second match, whatever
        // lies between.
        if (counts && --index == 0) {
            return answerWith(noErr, track.get());
        }
    }
    // Running out of matches is no error, so a caller can raise the index until null comes back.
    return answerWith<Track>(noErr, nullptr);
}

Boolean GetTrackEnabled(Track theTrack) {
    return theTrack == nullptr ? answerWith<Boolean>(invalidTrack, false)
                               : answerWith<Boolean>(noErr, theTrack->enabled);
}

void SetTrackEnabled(Track theTrack, Boolean isEnabled) {
    if (theTrack == nullptr) {
        answer(invalidTrack);
        return;
    }
    theTrack->enabled = isEnabled;
    answer(noErr);
}

// A track without media gives null together with noErr.
Media GetTrackMedia(Track theTrack) {
    return theTrack == nullptr ? answerWith<Media>(invalidTrack, nullptr) : answerWith(noErr, theTrack->media.get());
}

Movie GetTrackMovie(Track theTrack) {
    return theTrack == nullptr ? answerWith<Movie>(invalidTrack, nullptr) : answerWith(noErr, theTrack->movie);
}

TimeValue GetTrackDuration(Track theTrack) {
    return theTrack == nullptr ? answerWith(invalidTrack, 0) : answerWith(noErr, TimeValue(trackDuration(*theTrack)));
}

// Adds up the empty edits in front of the first edit that shows media. A track of empty edits
// alone answers their whole length.
TimeValue GetTrackOffset(Track theTrack) {
    if (theTrack == nullptr) {
        return answerWith(invalidTrack, 0);
    }
    int64_t offset = 0;
    for (const PlacedEdit &placed : placedEdits(*theTrack)) {
        if (placed.edit.mediaTime >= 0) {
            break;
        }
        offset += placed.length;
    }
    return answerWith(noErr, TimeValue(offset));
}

// Either output may be null if the caller does not need it.
void GetTrackDimensions(Track theTrack, Fixed *width, Fixed *height) {
    if (theTrack == nullptr) {
        answer(invalidTrack);
        return;
    }
    if (width != nullptr) {
        *width = theTrack->width;
    }
    if (height != nullptr) {
        *height = theTrack->height;
    }
    answer(noErr);
}

UserData GetTrackUserData(Track theTrack) {
    return theTrack == nullptr ? answerWith<UserData>(invalidTrack, nullptr) : answerWith(noErr, &theTrack->userData);
}

TimeValue TrackTimeToMediaTime(TimeValue value, Track theTrack) {
    if (theTrack == nullptr || theTrack->media == nullptr) {
        return answerWith(invalidTrack, -1);
    }
    // Each edit covers its start but not its end, so a time on a border belongs to the later edit.
    // With movie scale 600, media scale 30000 and an edit at 300 showing media from 1000, time 330
    // gives 1000 + 1500 = 2500.
    for (const PlacedEdit &placed : placedEdits(*theTrack)) {
        if (value >= placed.start && value < placed.start + placed.length) {
            if (placed.edit.mediaTime < 0) {
                break;
            }
            const int64_t into = rescale(value - placed.start, theTrack->movie->timeScale, theTrack->media->timeScale);
            return answerWith(noErr, TimeValue(placed.edit.mediaTime + into));
        }
    }
    // A time outside the edits or inside an empty one is no error: the answer is -1 with noErr.
    return answerWith(noErr, -1);
}

OSErr GetUserData(UserData theUserData, Handle data, OSType udType, long index) {
    if (theUserData == nullptr || data == nullptr) {
        return answer(paramErr);
    }
    for (const UserDataItem &item : theUserData->items) {
        // index starts at 1 and counts only items of this type, since the decrement runs after the
        // type has matched.
        if (item.type == udType && --index == 0) {
            return answer(copyIntoHandle(data, item.bytes.data(), item.bytes.size()) ? OSErr(noErr)
                                                                                     : OSErr(memFullErr));
        }
    }
    return answer(userDataItemNotFound);
}

short CountUserDataType(UserData theUserData, OSType udType) {
    if (theUserData == nullptr) {
        return answerWith<short>(paramErr, 0);
    }
    const auto count = std::count_if(theUserData->items.begin(), theUserData->items.end(),
                                     [udType](const UserDataItem &item) { return item.type == udType; });
    // Capped, as a larger count would not fit the short result.
    return answerWith(noErr, short(std::min<long>(count, SHRT_MAX)));
}

void GetMediaHandlerDescription(Media theMedia, OSType *mediaType, Str255 creatorName, OSType *creatorManufacturer) {
    if (theMedia == nullptr) {
        answer(invalidMedia);
        return;
    }
    if (mediaType != nullptr) {
        *mediaType = theMedia->mediaType;
    }
    // No name or manufacturer is held for a handler, so the caller gets an empty Pascal string and
    // 0.
    if (creatorName != nullptr) {
        creatorName[0] = 0;
    }
    if (creatorManufacturer != nullptr) {
        *creatorManufacturer = 0;
    }
    answer(noErr);
}

Track GetMediaTrack(Media theMedia) {
    return theMedia == nullptr ? answerWith<Track>(invalidMedia, nullptr) : answerWith(noErr, theMedia->track);
}

TimeScale GetMediaTimeScale(Media theMedia) {
    return theMedia == nullptr ? answerWith(invalidMedia, 0) : answerWith(noErr, theMedia->timeScale);
}

TimeValue GetMediaDuration(Media theMedia) {
    return theMedia == nullptr ? answerWith(invalidMedia, 0)
                               : answerWith(noErr, TimeValue(theMedia->samples.duration()));
}

long GetMediaSampleCount(Media theMedia) {
    return theMedia == nullptr ? answerWith(invalidMedia, 0L) : answerWith(noErr, long(theMedia->samples.sampleCount));
}

long GetMediaSampleDescriptionCount(Media theMedia) {
    return theMedia == nullptr ? answerWith(invalidMedia, 0L) : answerWith(noErr, long(theMedia->descriptions.size()));
}

void GetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH) {
    if (theMedia == nullptr || descH == nullptr) {
        answer(theMedia == nullptr ? invalidMedia : OSErr(paramErr));
        return;
    }
    // Checked before the handle is touched, so a bad index leaves its contents alone.
    if (index < 1 || size_t(index) > theMedia->descriptions.size()) {
        answer(invalidSampleDescIndex);
        return;
    }
    // The caller gets what hostView builds from the stored bytes; the stored description itself is
    // not changed.
    const std::vector<uint8_t> view = hostView(theMedia->mediaType, theMedia->descriptions[size_t(index) - 1].stored);
    answer(copyIntoHandle(reinterpret_cast<Handle>(descH), view.data(), view.size()) ? OSErr(noErr)
                                                                                     : OSErr(memFullErr));
}

void SampleNumToMediaTime(Media theMedia, long logicalSampleNum, TimeValue *sampleTime, TimeValue *sampleDuration) {
    int64_t start = -1;
    int32_t duration = 0;
    // Sample numbers start at 1 here and at 0 in the table. The order of the tests keeps a null
    // media and a number below 1 away from the lookup.
    const bool found = theMedia != nullptr && logicalSampleNum >= 1 &&
                       theMedia->samples.timeOf(uint64_t(logicalSampleNum) - 1, start, duration);
    // Written on failure too, as -1 and a duration of 0.
    if (sampleTime != nullptr) {
        *sampleTime = found ? TimeValue(start) : -1;
    }
    if (sampleDuration != nullptr) {
        *sampleDuration = found ? duration : 0;
    }
    answer(theMedia == nullptr ? invalidMedia : found ? OSErr(noErr) : invalidTime);
}

// Reads the one sample that covers time, however many the caller allows. Its time and description
// come from the sample table, its bytes from the data reference that its description names.
OSErr GetMediaSample(Media theMedia, Handle dataOut, long maxSizeToGrow, long *size, TimeValue time,
                     TimeValue *sampleTime, TimeValue *durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                     long *sampleDescriptionIndex, long /*maxNumberOfSamples*/, long *numberOfSamples,
                     short *sampleFlags) {
    if (theMedia == nullptr) {
        return answer(invalidMedia);
    }
    uint64_t sample = 0;
    SampleLocation where{};
    if (!theMedia->samples.sampleAt(time, sample) || !theMedia->samples.locate(sample, where)) {
        return answer(invalidTime);
    }
    const StoredDescription &description = theMedia->descriptions[where.descriptionIndex];
    const uint16_t referenceIndex = description.dataRefIndex();
    // Reference indexes start at 1, so 0 is as invalid as one past the list.
    if (referenceIndex == 0 || referenceIndex > theMedia->dataReferences.size()) {
        return answer(badDataRefIndex);
    }
    const auto &source = theMedia->dataReferences[referenceIndex - 1u].source;
    if (source == nullptr) {
        return answer(couldNotResolveDataRef);
    }
    // Without dataOut no bytes are read and no limit applies, so a caller can ask for the size
    // first. The offset is compared with the source size before the subtraction, which therefore
    // cannot wrap around.
    if (dataOut != nullptr) {
        // The size comes from the file: it must lie inside the source before
        // it sizes the handle.
        if (where.offset > source->size() || where.size > source->size() - where.offset ||
            (maxSizeToGrow > 0 && where.size > uint64_t(maxSizeToGrow))) {
            // A sample larger than the whole source answers invalidMedia; the other refusals, the
            // caller's own limit among them, answer paramErr.
            return answer(where.size > source->size() ? invalidMedia : OSErr(paramErr));
        }
        SetHandleSize(dataOut, Size(where.size));
        if (MemError() != noErr) {
            return answer(memFullErr);
        }
        if (!source->read(where.offset, *dataOut, where.size)) {
            return answer(ioErr);
        }
    }
    int64_t start = 0;
    int32_t duration = 0;
    theMedia->samples.timeOf(sample, start, duration);
    if (size != nullptr) {
        *size = long(where.size);
    }
    if (sampleTime != nullptr) {
        *sampleTime = TimeValue(start);
    }
    if (durationPerSample != nullptr) {
        *durationPerSample = duration;
    }
    if (sampleDescriptionIndex != nullptr) {
        *sampleDescriptionIndex = long(where.descriptionIndex) + 1;
    }
    if (numberOfSamples != nullptr) {
        *numberOfSamples = 1;
    }
    if (sampleFlags != nullptr) {
        *sampleFlags = 0;
    }
    if (sampleDescriptionH != nullptr) {
        // This call records its own status, so that one is returned instead of being replaced by
        // noErr. The other outputs are already filled by then, even if it fails.
        GetMediaSampleDescription(theMedia, long(where.descriptionIndex) + 1, sampleDescriptionH);
        return GetMoviesError();
    }
    return answer(noErr);
}

OSErr GetMediaDataRefCount(Media theMedia, short *count) {
    if (theMedia == nullptr || count == nullptr) {
        return answer(theMedia == nullptr ? invalidMedia : OSErr(paramErr));
    }
    *count = short(std::min<size_t>(theMedia->dataReferences.size(), SHRT_MAX));
    return answer(noErr);
}

OSErr GetMediaDataRef(Media theMedia, short index, Handle *dataRef, OSType *dataRefType, long *dataRefAttributes) {
    if (theMedia == nullptr) {
        return answer(invalidMedia);
    }
    // The index is checked before any output is written.
    if (index < 1 || size_t(index) > theMedia->dataReferences.size()) {
        return answer(badDataRefIndex);
    }
    const DataReference &reference = theMedia->dataReferences[size_t(index) - 1];
    if (dataRef != nullptr) {
        *dataRef = NewHandle(Size(reference.bytes.size()));
        if (*dataRef == nullptr) {
            return answer(memFullErr);
        }
        // The new handle belongs to the caller, who gets a copy of the bytes and not the media's
        // own.
        copyIntoHandle(*dataRef, reference.bytes.data(), reference.bytes.size());
    }
    if (dataRefType != nullptr) {
        *dataRefType = reference.type;
    }
    if (dataRefAttributes != nullptr) {
        *dataRefAttributes = long(reference.attributes);
    }
    return answer(noErr);
}

Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, short trackVolume) {
    if (theMovie == nullptr) {
        return answerWith<Track>(invalidMovie, nullptr);
    }
    // The movie owns the new track, so the caller must not free it.
    TrackRecord *track = theMovie->addTrack();
    track->width = width;
    track->height = height;
    track->volume = trackVolume;
    // Set while the list is still empty; InsertTrackSegment fills it through insertEdits.
    track->hasEdits = true;
    return answerWith(noErr, track);
}

// Dimensions, edits and media are not among the settings, so the destination keeps its own.
OSErr CopyTrackSettings(Track srcTrack, Track dstTrack) {
    if (srcTrack == nullptr || dstTrack == nullptr) {
        return answer(invalidTrack);
    }
    dstTrack->enabled = srcTrack->enabled;
    std::memcpy(dstTrack->matrix, srcTrack->matrix, sizeof srcTrack->matrix);
    dstTrack->layer = srcTrack->layer;
    dstTrack->alternateGroup = srcTrack->alternateGroup;
    dstTrack->volume = srcTrack->volume;
    dstTrack->userData = srcTrack->userData;
    return answer(noErr);
}

Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType) {
    // A track holds one media; asking for a second answers paramErr and leaves the first in place.
    if (theTrack == nullptr || timeScale <= 0 || theTrack->media != nullptr) {
        return answerWith<Media>(theTrack == nullptr ? invalidTrack : OSErr(paramErr), nullptr);
    }
    auto media = std::make_unique<MediaRecord>();
    media->track = theTrack;
    media->mediaType = mediaType;
    media->timeScale = timeScale;
    // Becomes reference 1 of the media; references copied in with samples go behind it.
    media->dataReferences.push_back(referenceFrom(dataRef, dataRefType, *theTrack->movie));
    theTrack->media = std::move(media);
    return answerWith(noErr, theTrack->media.get());
}

OSErr BeginMediaEdits(Media theMedia) {
    if (theMedia == nullptr) {
        return answer(invalidMedia);
    }
    // Begin and end calls nest, so this is a depth and not a flag.
    ++theMedia->editDepth;
    return answer(noErr);
}

OSErr EndMediaEdits(Media theMedia) {
    // An end without a matching begin answers paramErr, which keeps the depth from falling below
    // 0.
    if (theMedia == nullptr || theMedia->editDepth == 0) {
        return answer(theMedia == nullptr ? invalidMedia : OSErr(paramErr));
    }
    --theMedia->editDepth;
    return answer(noErr);
}

// Shows a stretch of one track in another: each source edit is cut to the stretch, its samples are
// added to the destination's media, and the resulting edits go in together at dstIn, which is in
// the destination movie's time.
OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn) {
    if (srcTrack == nullptr || dstTrack == nullptr) {
        return answer(invalidTrack);
    }
    if (srcTrack->media == nullptr || dstTrack->media == nullptr) {
        return answer(invalidMedia);
    }
    // Sample durations are copied as they are, so both media count time alike.
    if (srcIn < 0 || srcDuration < 0 || dstIn < 0 || srcTrack->media->timeScale != dstTrack->media->timeScale ||
        srcTrack == dstTrack) {
        return answer(paramErr);
    }
    const MediaRecord &source = *srcTrack->media;
    const int32_t sourceScale = srcTrack->movie->timeScale;
    // Added in 64 bits, since the sum of two large time values could overflow.
    const int64_t srcOut = int64_t(srcIn) + srcDuration;
    std::vector<Edit> inserted;
    for (const PlacedEdit &placed : placedEdits(*srcTrack)) {
        // The part that the edit and the stretch share. Edits over [0, 600) and [600, 1200) with a
        // stretch from 500 to 700 give 500 to 600 and 600 to 700.
        const int64_t from = std::max<int64_t>(srcIn, placed.start);
        const int64_t to = std::min<int64_t>(srcOut, placed.start + placed.length);
        if (from >= to) {
            continue;
        }
        // Gaps are carried over as empty edits, so what follows them keeps its distance.
        if (placed.edit.mediaTime < 0) {
            inserted.push_back(Edit{to - from, sourceScale, -1, 0x10000});
            continue;
        }
        const int64_t mediaStart = placed.edit.mediaTime + rescale(from - placed.start, sourceScale, source.timeScale);
        const int64_t mediaLength = rescale(to - from, sourceScale, source.timeScale);
        Edit edit{};
        // A part so short that it rounds to no media time adds no edit.
        if (mediaLength > 0 && copySamples(source, *dstTrack->media, mediaStart, mediaLength, edit)) {
            inserted.push_back(edit);
        }
    }
    // Each inserted edit carries its own duration scale, so the two movies may count time
    // differently.
    insertEdits(*dstTrack, dstIn, inserted);
    return answer(noErr);
}

Movie FlattenMovieDataToDataRef(Movie theMovie, long movieFlattenFlags, Handle dataRef, OSType dataRefType,
                                OSType creator, ScriptCode /*scriptTag*/, long createMovieFileFlags) {
    if (theMovie == nullptr || dataRef == nullptr) {
        return answerWith(theMovie == nullptr ? invalidMovie : OSErr(paramErr), Movie(nullptr));
    }
    // The returned movie is null on success as well, so GetMoviesError is the only way to learn
    // the outcome.
    return answerWith(flattenMovie(*theMovie, movieFlattenFlags, dataRef, dataRefType, creator, createMovieFileFlags),
                      Movie(nullptr));
}
