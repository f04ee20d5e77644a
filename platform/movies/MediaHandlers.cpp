/*
 * A media handler here is the media record's own pointer under another type: GetMediaHandler casts
 * one way and mediaOf casts back, so no handler is allocated or freed. The calls on a handler only
 * return their status, while those taking a Media or Movie also put it in the last-error state
 * through recordStatus.
 */
#include "platform/movies/MediaHandlers.h"

#include "platform/movies/internal/Characteristics.h"
#include "platform/movies/internal/LastError.h"
#include "platform/movies/internal/MovieModel.h"
#include "platform/movies/internal/MovieRenderer.h"

#include <cstring>

using platform::movies::internal::recordStatus;

namespace {

MediaRecord *mediaOf(MediaHandler handler) { return reinterpret_cast<MediaRecord *>(handler); }

} // namespace

MediaHandler GetMediaHandler(Media theMedia) {
    recordStatus(theMedia == nullptr ? invalidMedia : OSErr(noErr));
    return reinterpret_cast<MediaHandler>(theMedia);
}

ComponentResult MediaHasCharacteristic(MediaHandler mh, OSType characteristic, Boolean *hasIt) {
    if (mh == nullptr) {
        return invalidMedia;
    }
    if (hasIt == nullptr) {
        return paramErr;
    }
    *hasIt = platform::movies::internal::mediaHasCharacteristic(*mediaOf(mh), characteristic);
    return noErr;
}

ComponentResult MediaGetPublicInfo(MediaHandler mh, OSType infoSelector, void *infoDataPtr, Size *ioDataSize) {
    if (mh == nullptr) {
        return invalidMedia;
    }
    if (infoSelector != kMPEGFrameRateInfo || mediaOf(mh)->mediaType != MPEGMediaType) {
        return badComponentSelector;
    }
    if (infoDataPtr == nullptr || ioDataSize == nullptr || *ioDataSize != Size(sizeof(Fixed))) {
        return paramErr;
    }
    const Fixed rate = mediaOf(mh)->frameRate;
    // Copied as bytes because the caller's void pointer promises no alignment for a Fixed.
    std::memcpy(infoDataPtr, &rate, sizeof rate);
    return noErr;
}

Fixed GetMovieRate(Movie theMovie) {
    recordStatus(theMovie == nullptr ? invalidMovie : OSErr(noErr));
    // A null movie gives the same 0, so only the recorded status tells the two cases apart.
    return 0;
}

OSErr InvalidateMovieRegion(Movie theMovie, RgnHandle /*invalidRgn*/) {
    if (theMovie == nullptr) {
        return recordStatus(invalidMovie);
    }
    platform::movies::internal::rendererOf(*theMovie).invalidate();
    return recordStatus(noErr);
}
