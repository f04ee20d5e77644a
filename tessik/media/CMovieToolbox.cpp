#include "tessik/media/CMovieToolbox.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"

#include <cmath>

namespace tessik {

bool CMovieToolbox::s_didEnter = false;
CMovieToolbox CMovieToolbox::m_govern;

void CMovieToolbox::Enter() {
    if (!s_didEnter) {
        EnterMovies();
        s_didEnter = true;
    }
}

CMovieToolbox::~CMovieToolbox() {
    if (s_didEnter) {
        ExitMovies();
        s_didEnter = false;
    }
}

TimeRecord CMovieToolbox::kestoTime(const CTimeCode &timecode) {
    const double rate = timecode.m_rate;
    TimeScale scale = 0;
    TimeValue frameDuration = 100;
    if (CTimeCode::sameRate(rate, CTimeCode::k_rate_UNKNOWN)) {
        CParamException(kinds::kParam, "bad frame rate").Throw();
    } else if (CTimeCode::sameRate(rate, CTimeCode::k_rate_NTSC)) {
        scale = 2997;
    } else if (CTimeCode::sameRate(rate, CTimeCode::k_rate_PAL)) {
        scale = 2500;
    } else if (CTimeCode::sameRate(rate, CTimeCode::k_rate_24p)) {
        scale = 2997;
        frameDuration = 125;
    } else if (CTimeCode::sameRate(rate, CTimeCode::k_rate_60p)) {
        scale = 2997;
        frameDuration = 50;
    } else if (rate > 10000.0) {
        scale = TimeScale(rate);
        frameDuration = 1;
    } else {
        scale = TimeScale(rate * 100.0);
    }
    return TimeRecord{int64_t(frameDuration) * int64_t(timecode.frameNumber()), scale, nullptr};
}

TimeCodeDef CMovieToolbox::kestoTimeCode(const CTimeCode &timecode, int *frameNumber) {
    CTimeCode working = timecode;
    const bool counted = CTimeCode::sameRate(working.m_rate, CTimeCode::k_rate_NTSC) ||
                         CTimeCode::sameRate(working.m_rate, CTimeCode::k_rate_24p) ||
                         CTimeCode::sameRate(working.m_rate, CTimeCode::k_rate_60p);
    if (!counted && std::floor(working.m_rate) != working.m_rate) {
        working = CTimeCode(CTimeCode::k_rate_DECIMAL, false);
        working.setFromTime(timecode.frameNumber() / timecode.m_rate, false);
    }
    CTimeCode oneFrame = working;
    oneFrame.setFromFrameNum(1);
    const TimeRecord frame = kestoTime(oneFrame);
    TimeCodeDef definition{};
    definition.flags = working.m_dropFrame != 0 ? tcDropFrame : 0;
    definition.fTimeScale = frame.scale;
    definition.frameDuration = TimeValue(frame.value);
    definition.numFrames = UInt8(std::lround(working.m_rate));
    if (frameNumber != nullptr) {
        *frameNumber = working.frameNumber();
    }
    return definition;
}

} // namespace tessik
