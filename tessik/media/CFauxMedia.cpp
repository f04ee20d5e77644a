/*
 * Answers from constants, reading neither a URL nor a file; duration builds its timecodes from
 * seconds at the NTSC rate with drop-frame labels.
 */
#include "tessik/media/CFauxMedia.h"

using tessik::CTimeCode;

CTimeCode CFauxMedia::duration(CTimeCode *start) const {
    CTimeCode length(CTimeCode::k_rate_NTSC, true);
    length.setFromTime(600.0, false);
    // Copying length first gives start the same rate and drop-frame flag before its time is set to
    // zero.
    if (start != nullptr) {
        *start = length;
        start->setFromTime(0.0, false);
    }
    return length;
}

bool CFauxMedia::isNativePixelFormat(int pixelFormat) const { return pixelFormat == 32; }

tessik::CTolmRect CFauxMedia::naturalBounds() const { return {0, 0, 240, 320}; }

int CFauxMedia::naturalFieldDominance() const { return 1; }
