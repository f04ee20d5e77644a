/*
 * Opens a toolkit movie from a file, a URL or an existing handle, releases it, and offers edits
 * and marker reads on m_movie. The URL route tries a data reference first and can fall back to
 * openFromSpec, so both share m_movie, m_movieResRefNum and disposeMovie. Failed opens clean up
 * themselves, because a constructor that throws gets no destructor call. Marker calls share an
 * index over text tracks counted from 1, with 0 for none, which textTrack turns into a track.
 */
#include "tessik/media/CMovieInstance.h"

#include "platform/toolbox/Aliases.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/components/CDataHandler.h"
#include "tessik/media/CMovieToolbox.h"
#include "tessik/utilities/FileUtilities.h"

#include <algorithm>

namespace tessik {

namespace {

constexpr uint32_t kMarkerTagType = 0x717A6474;                           // 'qzdt'
constexpr uint32_t kMarkerKinds[] = {0x636F6D70, 0x63686170, 0x73636F72}; // 'comp', 'chap', 'scor'
constexpr long kAllNewMovieFlags = newMovieActive | newMovieDontResolveDataRefs | newMovieDontAskUnresolvedDataRefs;
constexpr CFStringEncoding kUnicodeEncoding = 0x100;

[[noreturn]] void throwToolkitStatus(OSErr status, const char *what) {
    internal::throwStatus<CException>(kinds::kParam, status, "%s %d", what, status);
}

// The text-track-th (from 1) track of media type 'text', enabled or not.
Track textTrack(Movie movie, int32_t index) {
    // Index 0, getMarkerTrackIndex's answer for no match, gives null without reaching the toolkit.
    // Disabled tracks count too, so an index stays valid after disableMarkerTracks.
    return index < 1 ? nullptr : GetMovieIndTrackType(movie, index, TextMediaType, movieTrackMediaType);
}

bool startsWithByteOrderMark(const unsigned char *text, int count) {
    return count >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE));
}

// The marker text of a sample: a 16-bit count, then the text. The count is
// clamped to the bytes the sample holds; null for an empty text.
CStringRef markerText(const unsigned char *sample, long size) {
    // The caller guarantees 2 bytes. The count is big-endian and signed: 00 05 gives 5, FF FF
    // gives -1 and ends as a null text. A count of 10 in a 5-byte sample is cut to 3.
    int count = int16_t(sample[0] << 8 | sample[1]);
    count = std::min<int>(count, int(size - 2));
    const unsigned char *text = sample + 2;
    const bool unicode = startsWithByteOrderMark(text, count);
    // One trailing NUL is dropped, but not from UTF-16, where a last byte of 0 can be half of a
    // character, as in 41 00 for a little-endian A.
    if (!unicode && count > 0 && text[count - 1] == 0) {
        --count;
    }
    if (count < 1) {
        return CStringRef();
    }
    const CBufferRef bytes(new CBuffer(reinterpret_cast<const char *>(text), count, true));
    return unicode ? CStringRef(CString::createFromExternalRepresentation(bytes, count, kUnicodeEncoding))
                   : CStringRef(new CString(bytes, count, kCFStringEncodingMacRoman));
}

} // namespace

CMovieInstance::CMovieInstance(Movie movie, bool notOwned) : m_movie(movie), m_dontDispose(notOwned) {}

CMovieInstance::CMovieInstance() {
    CMovieToolbox::Enter();
    m_movie = NewMovie(newMovieActive);
}

CMovieInstance::CMovieInstance(const FSSpec &spec, bool disableMarkers, long flags) {
    openFromSpec(spec, disableMarkers, flags);
}

CMovieInstance::CMovieInstance(const CURLRef &url, bool disableMarkers, long flags) : m_url(new CURL(*url)) {
    openFromURL(disableMarkers, flags);
}

CMovieInstance::~CMovieInstance() {
    if (!m_dontDispose) {
        disposeMovie();
    }
}

// Resetting each field after its release makes a second call harmless and lets openFromURL clear a
// half-made movie before openFromSpec fills the same fields.
void CMovieInstance::disposeMovie() {
    if (m_movie != nullptr) {
        DisposeMovie(m_movie);
        m_movie = nullptr;
    }
    if (m_movieResRefNum != -1) {
        CloseMovieFile(m_movieResRefNum);
        m_movieResRefNum = -1;
    }
}

void CMovieInstance::openFromSpec(const FSSpec &spec, bool disableMarkers, long flags) {
    CMovieToolbox::Enter();
    SInt16 refNum = -1;
    if (const OSErr status = OpenMovieFile(&spec, &refNum, fsRdPerm); status != noErr) {
        throwToolkitStatus(status, "Failed to open movie file");
    }
    // Stored before the movie is made, so that disposeMovie in the catch block closes the file.
    m_movieResRefNum = refNum;
    try {
        SInt16 resId = 0;
        OSErr status = NewMovieFromFile(&m_movie, refNum, &resId, nullptr, SInt16(flags), nullptr);
        // A movie can come back although a data reference was not found; the toolkit's current
        // error shows it, and the open then counts as failed.
        if (GetMoviesError() == couldNotResolveDataRef) {
            status = couldNotResolveDataRef;
        }
        if (status != noErr) {
            throwToolkitStatus(status, "NewMovieFromFile failed");
        }
        if (disableMarkers) {
            disableMarkerTracks();
        }
        detachMovieGWorld();
    } catch (...) {
        disposeMovie();
        throw;
    }
}

void CMovieInstance::openFromURL(bool disableMarkers, long flags) {
    const CURL fileURL(m_url->getFileSystemPath(CURL::kPOSIXPathStyle), false);
    CMovieToolbox::Enter();
    try {
        Handle dataRef = nullptr;
        OSType dataRefType = 0;
        OSErr status = QTNewDataReferenceFromCFURL(fileURL.getURLRef(), 0, &dataRef, &dataRefType);
        if (status == noErr) {
            SInt16 resId = 0;
            status = NewMovieFromDataRef(&m_movie, SInt16(flags), &resId, dataRef, dataRefType);
            // Released before the status is tested, since the throw below would skip it.
            DisposeHandle(dataRef);
        }
        if (status != noErr) {
            throwToolkitStatus(status, "NewMovieFromDataRef failed");
        }
        if (disableMarkers) {
            disableMarkerTracks();
        }
    } catch (const CException &failure) {
        const long error = failure.getError();
        // These two errors never lead to the file route. With all three flags set, a movie that
        // came back despite the error is kept if a track could be disabled; otherwise the caller
        // gets the original exception.
        if (error == userCanceledErr || error == couldNotResolveDataRef) {
            if ((flags & kAllNewMovieFlags) == kAllNewMovieFlags && m_movie != nullptr && disableUnresolvableTracks()) {
                return;
            }
            disposeMovie();
            throw;
        }
        // Any other error retries by file specification. The half-made movie goes first, because
        // openFromSpec overwrites m_movie.
        disposeMovie();
        FSSpec spec{};
        if (!FileUtilities::getFSSpecFromURL(fileURL.getURLRef(), &spec)) {
            internal::throwFailure<CFileException>(kinds::kFileRename, "%s", m_url->getString(true)->getUTF8Ptr());
        }
        openFromSpec(spec, disableMarkers, flags);
    }
    if ((flags & kAllNewMovieFlags) == kAllNewMovieFlags) {
        disableUnresolvableTracks();
    }
}

// crop holds margins to cut, not a rectangle to keep. Bounds of 320 x 240 at 0, 0 with 20 cut left
// and right and 10 top and bottom leave 20 to 300 across and 10 to 230 down, which the matrix maps
// onto dest.
void CMovieInstance::cropAndScale(const CTolmRect &crop, const CTolmRect &dest) {
    Rect natural{};
    GetMovieNaturalBoundsRect(m_movie, &natural);
    const Rect cropped{SInt16(natural.top + crop.top), SInt16(natural.left + crop.left),
                       SInt16(natural.bottom - crop.bottom), SInt16(natural.right - crop.right)};
    // Equal edges count as empty: cutting 120 from top and bottom of 240 rows leaves both at 120,
    // with no height to scale from.
    if (cropped.bottom <= cropped.top || cropped.right <= cropped.left) {
        CParamException(CException::kParamError, "crop leaves no picture (%d, %d, %d, %d)", crop.top, crop.left,
                        crop.bottom, crop.right)
            .Throw();
    }
    const Rect destination{dest.top, dest.left, dest.bottom, dest.right};
    MatrixRecord matrix{};
    RectMatrix(&matrix, &cropped, &destination);
    SetMovieMatrix(m_movie, &matrix);
    if (const OSErr status = GetMoviesError(); status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "GetMoviesError = %d", status);
    }
}

void CMovieInstance::cropAndScale(const CTolmRect &crop, int width, int height) {
    cropAndScale(crop, CTolmRect{0, 0, int16_t(height), int16_t(width)});
}

void CMovieInstance::flattenMovieTo(const CURLRef &url, long flattenFlags) {
    // The platform movie player's creator code.
    constexpr OSType kMoviePlayerCreator = 0x54564F44; // 'TVOD'
    constexpr ScriptCode kSystemScript = -1;
    const CSharedObjectRef<CHandle> dataRef = CDataHandler::MakeIOStreamDataRef(url);
    Movie flattened = FlattenMovieDataToDataRef(
        m_movie, flattenFlags, dataRef->getHandle(), CDataHandler::sIOStreamDataHandlerType, kMoviePlayerCreator,
        kSystemScript, createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
    // Read before DisposeMovie, which may replace the toolkit's current error. The returned movie
    // is released even when flattening failed.
    const OSErr status = GetMoviesError();
    if (flattened != nullptr) {
        DisposeMovie(flattened);
    }
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "FlattenMovieDataToDataRef, status=%d\n", int(status));
    }
}

// True only if this call disabled a track: tracks already off are skipped, so a repeat call can
// answer false. One unresolved reference disables the whole track.
bool CMovieInstance::disableUnresolvableTracks() {
    bool disabled = false;
    for (long index = 1; index <= GetMovieTrackCount(m_movie); ++index) {
        Track track = GetMovieIndTrack(m_movie, index);
        Media media = GetTrackMedia(track);
        short count = 0;
        if (!GetTrackEnabled(track) || media == nullptr || GetMediaDataRefCount(media, &count) != noErr) {
            continue;
        }
        for (short reference = 1; reference <= count; ++reference) {
            Handle dataRef = nullptr;
            OSType type = 0;
            long attributes = 0;
            if (GetMediaDataRef(media, reference, &dataRef, &type, &attributes) != noErr) {
                continue;
            }
            bool unresolved = (attributes & dataRefWasNotResolved) != 0;
            // A movie opened without resolving its references may not carry the attribute, so an
            // unflagged alias is resolved here to see whether its target can be found.
            if (!unresolved && type == rAliasType) {
                FSRef target{};
                Boolean changed = false;
                unresolved =
                    FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(dataRef), &target, &changed) != noErr;
            }
            DisposeHandle(dataRef);
            if (unresolved) {
                SetTrackEnabled(track, false);
                disabled = true;
                break;
            }
        }
    }
    return disabled;
}

void CMovieInstance::detachMovieGWorld() {
    // Made once and reused. The movie keeps this drawing world, so the buffer must outlive it; the
    // destructor body disposes of an owned movie before the members go.
    if (m_gworldBuffer.isNull()) {
        m_gworldBuffer = CRenderBuffer::New(32, 1, 1, 0);
    }
    if (m_movie != nullptr) {
        SetMovieGWorld(m_movie, m_gworldBuffer->getGWorldPtr(nullptr, nullptr, 0, false), nullptr);
    }
}

// Builds an empty track like the source, then inserts the segment. A sourceOut of -1 means the
// source's end: with sourceIn 600 and a duration of 3000, 2400 units go in at destIn. Source times
// use the source movie's time scale, destIn this movie's.
Track CMovieInstance::addExternalTrack(Track source, Handle dataRef, uint32_t dataRefType, long sourceIn,
                                       long sourceOut, long destIn, bool editMedia) {
    Fixed width = 0;
    Fixed height = 0;
    GetTrackDimensions(source, &width, &height);
    Track destTrack = NewMovieTrack(m_movie, width, height, kFullVolume);
    throwIfNull(destTrack, "destTrack");
    if (const OSErr status = CopyTrackSettings(source, destTrack); status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "CopyTrackSettings failed - status: %d", status);
    }
    Media sourceMedia = GetTrackMedia(source);
    throwIfNull(sourceMedia, "sourceMedia");
    OSType mediaType = 0;
    GetMediaHandlerDescription(sourceMedia, &mediaType, nullptr, nullptr);
    Media destMedia = NewTrackMedia(destTrack, mediaType, GetMediaTimeScale(sourceMedia), dataRef, dataRefType);
    throwIfNull(destMedia, "destMedia");
    if (sourceOut == -1) {
        sourceOut = GetTrackDuration(source);
    }
    // Within a media edit session InsertTrackSegment copies the samples into the new media;
    // without one the new track refers to the source's data. The session must therefore span the
    // insert.
    if (editMedia) {
        if (const OSErr status = BeginMediaEdits(destMedia); status != noErr) {
            internal::throwStatus<CException>(kinds::kParam, status, "BeginMediaEdits failed: %d", status);
        }
    }
    if (const OSErr status = InsertTrackSegment(source, destTrack, TimeValue(sourceIn), TimeValue(sourceOut - sourceIn),
                                                TimeValue(destIn));
        status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "InsertTrackSegment failed: %d", status);
    }
    if (editMedia) {
        if (const OSErr status = EndMediaEdits(destMedia); status != noErr) {
            internal::throwStatus<CException>(kinds::kParam, status, "EndMediaEdits failed: %d", status);
        }
    }
    return destTrack;
}

// Answers a null reference and leaves the frame argument unwritten; subclasses can override it.
CRenderBufferRef CMovieInstance::getLastRenderedFrame(long * /*frame*/) const { return CRenderBufferRef(); }

// The loop ends when textTrack runs out of tracks. Of several matches the last wins, because
// answer is overwritten. Only the first item of the type is read in each track.
int32_t CMovieInstance::getMarkerTrackIndex(uint32_t userDataType, uint32_t kind) {
    int32_t answer = 0;
    for (int32_t index = 1;; ++index) {
        Track track = textTrack(m_movie, index);
        if (track == nullptr) {
            return answer;
        }
        CHandle item(0);
        if (GetUserData(GetTrackUserData(track), item.getHandle(), userDataType, 1) != noErr) {
            continue;
        }
        const Size size = GetHandleSize(item.getHandle());
        const auto *bytes = reinterpret_cast<const unsigned char *>(*item.getHandle());
        // The size test comes first, so four bytes are there to read. Joined big-endian, 63 6F 6D
        // 70 gives 0x636F6D70; a fifth byte is ignored.
        if ((size == 4 || size == 5) &&
            (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]) == kind) {
            answer = index;
        }
    }
}

int32_t CMovieInstance::countMarkers(int32_t textTrackIndex) {
    Media media = GetTrackMedia(textTrack(m_movie, textTrackIndex));
    return media == nullptr ? 0 : int32_t(GetMediaSampleCount(media));
}

void CMovieInstance::getNthMarker(int32_t textTrackIndex, int n, CTimeCode &time, CStringRef &text) {
    Track track = textTrack(m_movie, textTrackIndex);
    Media media = GetTrackMedia(track);
    // n counts from 0 but toolkit samples from 1, so n = 0 reads sample 1.
    if (media != nullptr && n >= 0 && n < GetMediaSampleCount(media)) {
        const TimeValue offset = GetTrackOffset(track);
        TimeValue sampleTime = 0;
        SampleNumToMediaTime(media, n + 1, &sampleTime, nullptr);
        CHandle sample(0);
        long size = 0;
        const OSErr status = GetMediaSample(media, sample.getHandle(), 0, &size, sampleTime, nullptr, nullptr, nullptr,
                                            nullptr, 1, nullptr, nullptr);
        // A marker needs its 2-byte count.
        if (status == noErr && size >= 2) {
            time.setFromTime(double(int32_t(sampleTime + offset)) / GetMediaTimeScale(media), false);
            // A marker that exists without text gives a null text here, whereas the fallback below
            // gives an empty CString.
            text = markerText(reinterpret_cast<const unsigned char *>(*sample.getHandle()), size);
            return;
        }
    }
    time.setFromFrameNum(0);
    text = CStringRef(new CString("", kCFStringEncodingMacRoman));
}

void CMovieInstance::disableMarkerTracks() {
    for (const uint32_t kind : kMarkerKinds) {
        // Switches off at most one track per kind, the one getMarkerTrackIndex picks.
        if (const int32_t index = getMarkerTrackIndex(kMarkerTagType, kind); index != 0) {
            SetTrackEnabled(textTrack(m_movie, index), false);
        }
    }
}

} // namespace tessik
