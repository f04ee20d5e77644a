// tessik::CMovieInstance: one movie of the movie toolkit for the framework
// and its clients, held through CMovieInstanceRef.
//
// Made by wrapping a movie (owned unless notOwned), empty, from a file
// specification or from a URL; the last three enter the toolkit first.
// Opening from a specification opens the movie file and its movie, disables
// the marker tracks when asked and makes the instance's own 1 x 1 drawing
// buffer; a failure throws CException of type 1 with the toolkit's status
// ("Failed to open movie file %d", "NewMovieFromFile failed %d", -2000 when
// a data reference could not be resolved) and leaves nothing open. Opening
// from a URL goes through a URL data reference ("NewMovieFromDataRef failed
// %d"); on -128 or -2000 with flags 7 a movie whose unresolvable tracks can
// be disabled is kept, else the exception reaches the caller; on any other
// error the file is opened by its specification, and a URL that names no
// file throws CFileException (kind 0x03020800) with the masked URL text.
// The data-reference handle, and any movie made before a failure, are
// disposed of on every path.
//
// Markers travel as text tracks tagged in their user data (under 'qzdt',
// 4 or 5 bytes whose first four are the kind); each sample is a 16-bit count
// and the text, UTF-16 after a byte-order mark, else in the system encoding
// without a trailing NUL. Marker queries never throw for a missing track,
// item or sample: they answer 0, or frame 0 and an empty text; a sample too
// short for its count is read only as far as it goes.
//
// flattenMovieTo writes a self-contained copy of the movie to a stream URL
// through the stream data handler, which clients register first
// (CDataHandler::RegisterIOStreamDataHandler); a failure throws CException
// of kind kinds::kParam with the toolkit's status and "error:
// FlattenMovieDataToDataRef, status=%d\n".
//
// cropAndScale maps the natural bounds less the crop onto dest; a crop that
// leaves an empty or inverted rectangle throws CParamException. An instance
// has no lock: callers serialise their use of it and of its movie.
#pragma once

#include "platform/movies/Movies.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/media/CRenderBuffer.h"
#include "tessik/media/CTolmRect.h"
#include "tessik/timecode/CTimeCode.h"
#include "tessik/url/CURL.h"

#include <cstdint>

namespace tessik {

class CMovieInstance : public CSharedObject {
  public:
    CMovieInstance(Movie movie, bool notOwned);
    CMovieInstance();
    CMovieInstance(const FSSpec &spec, bool disableMarkers, long flags);
    CMovieInstance(const CURLRef &url, bool disableMarkers, long flags);
    CMovieInstance(const CMovieInstance &) = delete;
    CMovieInstance &operator=(const CMovieInstance &) = delete;
    ~CMovieInstance() override;

    virtual int32_t getMarkerTrackIndex(uint32_t userDataType, uint32_t kind);
    virtual int32_t countMarkers(int32_t textTrackIndex);
    virtual void getNthMarker(int32_t textTrackIndex, int n, CTimeCode &time, CStringRef &text);
    virtual CRenderBufferRef getLastRenderedFrame(long *frame) const;
    virtual void disableMarkerTracks();
    virtual bool disableUnresolvableTracks();
    virtual void detachMovieGWorld();
    virtual Track addExternalTrack(Track source, Handle dataRef, uint32_t dataRefType, long sourceIn, long sourceOut,
                                   long destIn, bool editMedia);

    void openFromSpec(const FSSpec &spec, bool disableMarkers, long flags);
    void cropAndScale(const CTolmRect &crop, const CTolmRect &dest);
    void cropAndScale(const CTolmRect &crop, int width, int height);
    void flattenMovieTo(const CURLRef &url, long flattenFlags);

    Movie getMovie() const { return m_movie; }

  protected:
    CURLRef m_url;
    int16_t m_movieResRefNum = -1;
    Movie m_movie = nullptr;
    CRenderBufferRef m_gworldBuffer;
    int32_t m_fieldDominance = 100;
    bool m_dontDispose = false;

  private:
    void openFromURL(bool disableMarkers, long flags);
    void disposeMovie();
};

class CMovieInstanceRef : public CSharedObjectRef<CMovieInstance> {
  public:
    using CSharedObjectRef<CMovieInstance>::CSharedObjectRef;
    CMovieInstanceRef(const CSharedObjectRef<CMovieInstance> &other) // NOLINT
        : CSharedObjectRef<CMovieInstance>(other) {}
};

} // namespace tessik
