// tessik::CMovieToolbox: the framework's process-wide dealings with the
// movie toolkit, all static.
//
// Enter enters the toolkit once per process (EnterMovies); the toolkit is
// left when the library unloads, if it was entered. kestoTime gives a
// timecode's position as a time record: 29.97 and 23.976 and 59.94 count in
// 2997 units a second (frames of 100, 125 and 50), 25 in 2500 (frames of
// 100), a rate above 10000 in whole frames, any other rate in hundredths of
// a frame; an unknown rate throws CParamException "bad frame rate".
// The name operations answer the display name of a codec or sound format
// type (a string of exactly four characters, else CParamException "string
// not 4 bytes long"); a toolkit failure throws CException of type 1 "Failed
// to get compression name for %s: %d". codecSupportsFormat answers from the
// codec's 'cpix' list when it has one, else by its subtype ("Failed to get
// component info" when that cannot be read). findAppropriateCodec answers
// the first component of the description, else of its type and subtype
// with any manufacturer; the caller's description is not changed.
// RegisterSorvaniComponents registers, once for a process and the
// processes it starts later, every component file of the product family's
// folder "/Library/Application Support/Sorvani/Components/" (not global;
// platform/movies/ComponentFiles.h says which files load): it does nothing
// when the environment variable "SorvaniSharedComponentFilesRegistered" is
// set (to anything), and sets it to "1" once the folder was walked to its
// end. Every failure ends the walk silently, leaving the variable unset; a
// file that fails to register is passed over.
// kestoDialogFilter, the standard compression dialog's event filter
// (s_filterUPP), drags the dialog's window within the desktop's gray region
// and answers true for a mouse-down in its drag region; it answers false for
// every other event and never writes itemHit.
// kestoTimeCode gives the timecode definition of a timecode's rate (a rate
// that is no whole number and none of the three counted ones becomes the
// decimal rate 100) and, when frameNumber is not null, the frame number at
// that rate.
#pragma once

#include "platform/movies/Components.h"
#include "platform/movies/Movies.h"
#include "platform/movies/StandardCompression.h"
#include "tessik/base/CString.h"
#include "tessik/timecode/CTimeCode.h"

namespace tessik {

class CMovieToolbox {
  public:
    static void Enter();
    static void RegisterSorvaniComponents();
    static Boolean kestoDialogFilter(DialogRef dialog, EventRecord *event, short *itemHit, long refCon);

    static CStringRef getVideoDecompressorName(const CStringRef &codecType, CStringRef manufacturer);
    static CStringRef getVideoCompressorName(const CStringRef &codecType, CStringRef manufacturer);
    static CStringRef getVideoCodecName(const CStringRef &codecType);
    static CStringRef getAudioCompressionName(const CStringRef &formatType);
    static bool codecSupportsFormat(Component codec, int pixelFormat);
    static Component findAppropriateCodec(ComponentDescription &description);

    static TimeRecord kestoTime(const CTimeCode &timecode);
    static TimeCodeDef kestoTimeCode(const CTimeCode &timecode, int *frameNumber);

    ~CMovieToolbox();

    // kestoDialogFilter as the standard compression dialog's modal filter.
    static SCModalFilterUPP s_filterUPP;

  private:
    CMovieToolbox() = default;

    static CStringRef codecName(const CStringRef &codecType, CStringRef manufacturer);

    static bool s_didEnter;
    static CMovieToolbox m_govern;
};

} // namespace tessik
