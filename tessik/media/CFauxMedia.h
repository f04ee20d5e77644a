// CFauxMedia: the placeholder media of a "faux" URL, with fixed answers: ten
// minutes at 29.97 drop frame (00:10:00;00) starting at 00:00:00;00, a 320 x
// 240 frame whose only native pixel format is 32, progressive; for the rest
// the media base's answers (no sound, no reel name, no markers). Never fails.
#pragma once

#include "tessik/media/CMedia.h"

class CFauxMedia : public tessik::CVideoUtilities::CMedia {
  public:
    CFauxMedia() = default;

    tessik::CTimeCode duration(tessik::CTimeCode *start) const override;
    bool isNativePixelFormat(int pixelFormat) const override;
    tessik::CTolmRect naturalBounds() const override;
    int naturalFieldDominance() const override;
};
