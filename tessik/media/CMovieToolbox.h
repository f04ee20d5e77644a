// tessik::CMovieToolbox: the framework's process-wide dealings with the
// movie toolkit, all static.
//
// Enter enters the toolkit once per process (EnterMovies); the toolkit is
// left when the library unloads, if it was entered. kestoTime gives a
// timecode's position as a time record: 29.97 and 23.976 and 59.94 count in
// 2997 units a second (frames of 100, 125 and 50), 25 in 2500 (frames of
// 100), a rate above 10000 in whole frames, any other rate in hundredths of
// a frame; an unknown rate throws CParamException "bad frame rate".
// kestoTimeCode gives the timecode definition of a timecode's rate (a rate
// that is no whole number and none of the three counted ones becomes the
// decimal rate 100) and, when frameNumber is not null, the frame number at
// that rate.
#pragma once

#include "platform/movies/Movies.h"
#include "tessik/timecode/CTimeCode.h"

namespace tessik {

class CMovieToolbox {
  public:
    static void Enter();

    static TimeRecord kestoTime(const CTimeCode &timecode);
    static TimeCodeDef kestoTimeCode(const CTimeCode &timecode, int *frameNumber);

    ~CMovieToolbox();

  private:
    CMovieToolbox() = default;

    static bool s_didEnter;
    static CMovieToolbox m_govern;
};

} // namespace tessik
