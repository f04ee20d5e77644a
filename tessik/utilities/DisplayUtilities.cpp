/*
 * Turns a time, a movie's length or a byte count into a short text for people to read. Each C++
 * function builds the text as a CString. The plain exported functions at the end wrap these and
 * pass the platform string out through one helper that adds the caller's reference.
 */
#include "tessik/utilities/DisplayUtilities.h"

#include "tessik/base/internal/NumberConversion.h"

#include <cstdint>

namespace tessik::DisplayUtilities {

namespace {

// Truncated toward zero into 32 bits; from 2^31 up, as an unsigned value.
uint32_t whole(double value) { return internal::unsigned32(value); }

// In the exported functions the CString is a temporary, so without this extra reference the
// platform string could vanish with it on return.
CFStringRef retained(const CStringRef &text) { return static_cast<CFStringRef>(CFRetain(text->getStringRef())); }

} // namespace

CStringRef secondsToHMSString(double seconds) {
    // Wrapping 32-bit arithmetic, read back as signed values.
    const uint32_t hours = whole(seconds / 3600);
    // For 3725.9 seconds: hours 1, minutes 62 - 60 = 2, rest 3725 - 3600 - 120 = 5, hence
    // "01:02:05".
    const uint32_t minutes = whole(seconds / 60) - 60 * hours;
    const uint32_t rest = whole(seconds) - 3600 * hours - 60 * minutes;
    return CString::sprintf("%02d:%02d:%02d", int32_t(hours), int32_t(minutes), int32_t(rest));
}

CStringRef movieDurationToHMSString(Movie movie) {
    // Dividing as doubles keeps the fraction until the final truncation: 1500 units at 600 per
    // second are 2.5 seconds, shown as "00:00:02".
    return secondsToHMSString(double(GetMovieDuration(movie)) / double(GetMovieTimeScale(movie)));
}

CStringRef bytesToSuffixedString(double byteCount) {
    struct Unit {
        double below;
        double divisor;
        const char *suffix;
    };
    static constexpr Unit kUnits[] = {
        {1024.0, 1.0, "B"},
        {1048576.0, 1024.0, "KB"},
        {1073741824.0, 1048576.0, "MB"},
        {1099511627776.0, 1073741824.0, "GB"},
    };
    const Unit *unit = nullptr;
    for (const Unit &candidate : kUnits) {
        // The limits rise, so the first match is the right unit. 1024 is not below 1024.0 and
        // moves on to KB, and 1536 gives 1536 / 1024, "1.5 KB". With no match the pointer stays
        // null, which stands for TB below.
        if (byteCount < candidate.below) {
            unit = &candidate;
            break;
        }
    }
    const double divisor = unit != nullptr ? unit->divisor : 1099511627776.0;
    const CStringRef number = CString::fromDouble(byteCount / divisor, true, 2);
    return CString::sprintf("%s %s", number->getCharPtr(), unit != nullptr ? unit->suffix : "TB");
}

} // namespace tessik::DisplayUtilities

CFStringRef DisplayUtilitiesSecondsToHMSString(double seconds) {
    return tessik::DisplayUtilities::retained(tessik::DisplayUtilities::secondsToHMSString(seconds));
}

CFStringRef DisplayUtilitiesMovieDurationToHMSString(Movie movie) {
    return tessik::DisplayUtilities::retained(tessik::DisplayUtilities::movieDurationToHMSString(movie));
}

CFStringRef DisplayUtilitiesBytesToSuffixedString(double byteCount) {
    return tessik::DisplayUtilities::retained(tessik::DisplayUtilities::bytesToSuffixedString(byteCount));
}
