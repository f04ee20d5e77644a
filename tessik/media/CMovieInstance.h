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
// Timing: duration takes the movie's frame rate from its most frequent
// sample duration (the first 10000 samples of each video track, else of
// each sound track; display durations where samples are reordered; the
// shorter duration on a tie; an MPEG stream's recorded rate when nothing is
// found) and gives the movie's length at that rate, drop frame at 29.97;
// with startTimecode, the start of the first timecode track at the same rate
// (00:00:00:00 without one), the length relabelled to the start's drop-frame
// kind. A sample-reference failure other than reordered samples throws
// CException of type 1 "Error from GetMediaSampleReferences64 %d"; a track
// without media CNullPointerException "Error: theMedia is null!".
//
// Tracks: the presence, sound and bounds queries answer false, null or a
// fallback for what is missing (320 x 240 natural bounds without video);
// hasSoundTrack throws "Error: mhlr is null!" for an audible track without
// media, encodedBounds and isNativepixelFormat "Error: videoMedia is null!"
// for a video track without media.
//
// Field dominance (1 progressive, 2 upper field first, 3 lower field first)
// is decided once: the URL's "fieldDom" parameter, then the frame rate
// (neither 29.97 nor 25: progressive), then the codec (DV: lower first;
// DV100 720p progressive; DV100 1080: its first frame's header), then the
// description's field information, then analyzeStreamForFieldOrder, else
// progressive. The rate and codec steps let their exceptions out and decide
// nothing; the URL and analysis steps never throw. The steps go through the
// virtual table. analyzeStreamForFieldOrder renders pairs of consecutive
// frames at bisected positions as '2vuy' (CMovieToYUV) and votes on their
// comb artefacts (FieldOrderAnalysis.h): 2, 3, or 100 when undecided, when
// no second frame follows, and, without rendering, for frames under 5 rows
// or of no width. It puts the movie's world and device back on every path;
// a frame that fails to draw throws CMovieToYUV's type 8 exception.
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

#include "platform/audio/AudioFormat.h"
#include "platform/movies/Movies.h"
#include "platform/movies/SoundDescription.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/media/CRenderBuffer.h"
#include "tessik/media/CTolmRect.h"
#include "tessik/timecode/CTimeCode.h"
#include "tessik/url/CURL.h"

#include <cstdint>
#include <vector>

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

    // The length at the dominant frame rate; with startTimecode, the start
    // from the first timecode track (CMovieInstanceDuration.cpp).
    virtual CTimeCode duration(CTimeCode *startTimecode);
    virtual CStringRef reelName();
    virtual CTolmRect naturalBounds();
    virtual CTolmRect encodedBounds();
    virtual float pixelAspectRatio();
    virtual int naturalFieldDominance();
    virtual bool isNativepixelFormat(int pixelFormat);
    virtual int32_t getMarkerTrackIndex(uint32_t userDataType, uint32_t kind);
    virtual int32_t countMarkers(int32_t textTrackIndex);
    virtual void getNthMarker(int32_t textTrackIndex, int n, CTimeCode &time, CStringRef &text);
    virtual int dv100FieldOrder();
    virtual int icmPropertyFieldOrder();
    virtual int analyzeStreamForFieldOrder(long minRows, long maxRows, long minPairs, long maxPairs);
    virtual CRenderBufferRef getLastRenderedFrame(long *frame) const;
    virtual void disableMarkerTracks();
    virtual bool disableUnresolvableTracks();
    virtual void detachMovieGWorld();
    virtual Track addExternalTrack(Track source, Handle dataRef, uint32_t dataRefType, long sourceIn, long sourceOut,
                                   long destIn, bool editMedia);

    // Track and frame queries (CMovieInstanceTracks.cpp).
    bool isPlaying() const;
    bool hasVideo() const;
    bool hasAudio() const;
    bool hasSoundTrack() const;
    long getNumberOfAudioTracks() const;
    bool getASBDForAudioTrack(long index, AudioStreamBasicDescription &asbd) const;
    bool getSampleCountForAudioTrack(long index, unsigned long long &count) const;
    bool getSoundData(SoundComponentData &data, unsigned long long &count) const;
    bool isReferential() const;
    bool isReferential(Track track) const;

    // Appends the display durations of samples 1 to count of the media.
    void getBFrameDurations(std::vector<int64_t> &durations, int count, Media media);
    bool isMPEGStream();
    // The rate an MPEG stream records; 15.0 when it cannot be read.
    double getMPEGFrameRate();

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
