// tessik::DisplayUtilities: short texts for showing media to people: a time
// in seconds as hours, minutes and seconds ("01:02:05"; hours are not
// wrapped, 100 hours print as 100), and a byte count scaled to B, KB, MB, GB
// or TB by powers of 1024 with at most two decimals ("1.5 KB", "1024 B"),
// and a movie's duration as hours, minutes and seconds. None fails. The exported plain functions answer the same texts
// as platform strings, the caller's reference to release.
#pragma once

#include "platform/cf/CFString.h"
#include "platform/movies/Movies.h"
#include "tessik/base/CString.h"

namespace tessik::DisplayUtilities {

// Seconds, minutes and hours are truncated toward zero.
CStringRef secondsToHMSString(double seconds);
CStringRef bytesToSuffixedString(double byteCount);
CStringRef movieDurationToHMSString(Movie movie);

} // namespace tessik::DisplayUtilities

extern "C" {
CFStringRef DisplayUtilitiesSecondsToHMSString(double seconds);
CFStringRef DisplayUtilitiesBytesToSuffixedString(double byteCount);
CFStringRef DisplayUtilitiesMovieDurationToHMSString(Movie movie);
}
