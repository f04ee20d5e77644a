// The movie toolkit's statuses: 0 (noErr) is success, anything else a
// failure. paramErr is the toolbox's (platform/toolbox/FSRef.h).
#pragma once

#include "platform/toolbox/FSRef.h"

// Plain constants rather than enumerators, so that they mix with the
// statuses of the other toolbox headers in one expression.
// A data reference of the movie names nothing that can be read; the movie
// is made all the same.
inline constexpr OSErr couldNotResolveDataRef = -2000;
// No data handler serves the reference's type, or the one found would not
// open.
inline constexpr OSErr cantFindHandler = -2003;
inline constexpr OSErr cantOpenHandler = -2005;
// No such media, track or movie, or a movie file whose atoms are damaged.
inline constexpr OSErr invalidMedia = -2008;
inline constexpr OSErr invalidTrack = -2009;
inline constexpr OSErr invalidMovie = -2010;
// A time outside the media or track.
inline constexpr OSErr invalidTime = -2015;
// No such user-data item.
inline constexpr OSErr userDataItemNotFound = -2026;
// No movie file is open under that reference number.
inline constexpr OSErr badMovieRefNum = -2034;
// No such sample-description or data-reference index.
inline constexpr OSErr invalidSampleDescIndex = -2047;
inline constexpr OSErr badDataRefIndex = -2050;
// A codec failed in a way it does not name.
inline constexpr OSErr codecErr = -8960;
// The codec type has no name in our table, or no codec serves it.
inline constexpr OSErr noCodecErr = -8961;
// The codec does not implement the request.
inline constexpr OSErr codecUnimpErr = -8962;
// A compressed frame needs more room than the caller gave.
inline constexpr OSErr codecSizeErr = -8963;
// The frame's bytes do not decode.
inline constexpr OSErr codecBadDataErr = -8969;
// No image-description extension of the asked type and index.
inline constexpr OSErr codecExtensionNotFoundErr = -8971;
// The decoder gave no frame back: nothing to draw yet.
inline constexpr OSErr codecNothingToBlitErr = -8976;

enum : OSStatus {
    // The object has no such property (or none of that class).
    kKestoPropertyNotSupportedErr = -2195,
    // The caller's room does not fit the property's value.
    kKestoPropertyBadValueSizeErr = -2196,
};
