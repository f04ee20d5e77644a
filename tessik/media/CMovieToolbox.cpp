/*
 * Wraps the movie toolkit's process-wide services: entering and leaving it, registering
 * components, dragging the compression dialog, naming and finding codecs, and turning timecodes
 * into toolkit times. Enter and the destructor of the one static object share s_didEnter, which
 * pairs EnterMovies with ExitMovies. The name queries each fill a Pascal string and hand failures
 * to throwNameFailure. kestoTimeCode builds on kestoTime, taking the scale and length of a single
 * frame from it.
 */
#include "tessik/media/CMovieToolbox.h"

#include "platform/movies/ComponentFiles.h"
#include "platform/movies/SoundDescription.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/FSIterator.h"
#include "platform/toolbox/MacWindows.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessik {

namespace {

constexpr char kRegisteredVariable[] = "SorvaniSharedComponentFilesRegistered";
constexpr char kSharedComponentsFolder[] = "/Library/Application Support/Sorvani/Components/";

} // namespace

bool CMovieToolbox::s_didEnter = false;
// Exists for its destructor, which leaves the toolkit when static objects are destroyed.
CMovieToolbox CMovieToolbox::m_govern;
SCModalFilterUPP CMovieToolbox::s_filterUPP = NewSCModalFilterUPP(CMovieToolbox::kestoDialogFilter);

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

void CMovieToolbox::RegisterSorvaniComponents() {
    if (std::getenv(kRegisteredVariable) != nullptr) {
        return;
    }
    FSRef folder{};
    Boolean isFolder = false;
    // The path must resolve to a folder; a plain file of that name is turned away like a missing
    // one.
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(kSharedComponentsFolder), &folder, &isFolder) != noErr ||
        !isFolder) {
        return;
    }
    FSIterator iterator = nullptr;
    if (FSOpenIterator(&folder, kFSIterateFlat, &iterator) != noErr) {
        return;
    }
    // Asks for one item at a time. Running out of items is also reported as a status other than
    // noErr, so that is how an ordinary walk ends.
    for (;;) {
        ItemCount count = 0;
        FSRef item{};
        if (FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr, &item, nullptr, nullptr) !=
                noErr ||
            count != 1) {
            break;
        }
        RegisterComponentFileRef(&item, 0);
    }
    FSCloseIterator(iterator);
    setenv(kRegisteredVariable, "1", 1);
}

// Returning true tells the dialog that the event has been dealt with; false leaves it to the
// dialog's usual handling.
Boolean CMovieToolbox::kestoDialogFilter(DialogRef dialog, EventRecord *event, short * /*itemHit*/, long /*refCon*/) {
    if (event->what != mouseDown) {
        return false;
    }
    WindowRef window = nullptr;
    // FindWindow names both the part hit and the window, and both must fit: a click on another
    // window's title bar is not taken.
    if (FindWindow(event->where, &window) != inDrag || window != GetDialogWindow(dialog)) {
        return false;
    }
    Rect bounds{};
    GetRegionBounds(GetGrayRgn(), &bounds);
    DragWindow(window, event->where, &bounds);
    return true;
}

namespace {

// Shared by the name queries. As it never returns, they need no return statement after calling it.
[[noreturn]] void throwNameFailure(const CStringRef &type, OSErr status) {
    internal::throwStatus<CException>(kinds::kParam, status, "Failed to get compression name for %s: %d",
                                      type->getCharPtr(), status);
}

} // namespace

CStringRef CMovieToolbox::codecName(const CStringRef &codecType, CStringRef manufacturer) {
    const uint32_t type = codecType->toFourCharCode();
    // Zero in a component description matches anything, so a null manufacturer accepts any maker,
    // and the zero flag mask compares no flags.
    ComponentDescription looking{compressorComponentType, type,
                                 manufacturer.isNull() ? 0 : manufacturer->toFourCharCode(), 0, 0};
    CodecInfo info{};
    const OSErr status = GetCodecInfo(&info, type, FindNextComponent(nullptr, &looking));
    if (status != noErr) {
        throwNameFailure(codecType, status);
    }
    return CStringRef(CString::createFromStr255(info.typeName));
}

CStringRef CMovieToolbox::getVideoDecompressorName(const CStringRef &codecType, CStringRef manufacturer) {
    return codecName(codecType, manufacturer);
}

CStringRef CMovieToolbox::getVideoCompressorName(const CStringRef &codecType, CStringRef manufacturer) {
    return codecName(codecType, manufacturer);
}

CStringRef CMovieToolbox::getVideoCodecName(const CStringRef &codecType) {
    CodecInfo info{};
    // No component is given, so the type alone picks the codec, where codecName first looks for a
    // particular maker's.
    const OSErr status = GetCodecInfo(&info, codecType->toFourCharCode(), nullptr);
    if (status != noErr) {
        throwNameFailure(codecType, status);
    }
    return CStringRef(CString::createFromStr255(info.typeName));
}

CStringRef CMovieToolbox::getAudioCompressionName(const CStringRef &formatType) {
    // Room for the longest Pascal string: one length byte and 255 characters.
    UInt8 name[256] = {0};
    const OSErr status = GetCompressionName(formatType->toFourCharCode(), name);
    if (status != noErr) {
        throwNameFailure(formatType, status);
    }
    return CStringRef(CString::createFromStr255(name));
}

// A format list, once found, settles the answer: if the format is not in it the result is false,
// and the subtype is not consulted.
bool CMovieToolbox::codecSupportsFormat(Component codec, int pixelFormat) {
    Handle formats = nullptr;
    if (GetComponentPublicResource(codec, codecInfoResourceType, 1, &formats) == noErr) {
        // The list is a bare run of four-byte codes, so a 12-byte handle holds three formats.
        const size_t count = size_t(GetHandleSize(formats)) / sizeof(OSType);
        bool found = false;
        for (size_t i = 0; i < count && !found; ++i) {
            OSType format = 0;
            std::memcpy(&format, *formats + i * sizeof format, sizeof format);
            found = format == OSType(pixelFormat);
        }
        // The handle is freed whether or not the format was found.
        DisposeHandle(formats);
        return found;
    }
    ComponentDescription description{};
    if (const OSErr status = GetComponentInfo(codec, &description, nullptr, nullptr, nullptr); status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "Failed to get component info");
    }
    return description.componentSubType == OSType(pixelFormat);
}

Component CMovieToolbox::findAppropriateCodec(ComponentDescription &description) {
    if (Component found = FindNextComponent(nullptr, &description)) {
        return found;
    }
    // The second search works on a copy so that the caller's description stays as it was. It drops
    // the flags as well as the maker, so the component found may lack features the caller asked
    // for.
    ComponentDescription anyMaker = description;
    anyMaker.componentManufacturer = 0;
    anyMaker.componentFlags = 0;
    anyMaker.componentFlagsMask = 0;
    return FindNextComponent(nullptr, &anyMaker);
}

TimeRecord CMovieToolbox::kestoTime(const CTimeCode &timecode) {
    const double rate = timecode.m_rate;
    TimeScale scale = 0;
    TimeValue frameDuration = 100;
    // The named rates are tested before the general branches, which would otherwise catch them and
    // work out a scale from the floating-point rate.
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
        // Halving the frame to 50 units gives 2997 / 50 = 59.94 frames a second; likewise 125
        // units give 23.976.
        frameDuration = 50;
    } else if (rate > 10000.0) {
        // Here the scale is the rate itself with one unit per frame, so 48000 stays 48000 and is
        // not multiplied by 100.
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
    // Such a rate is carried over by time, not by frame number: frame 25 at 12.5 lies at 2
    // seconds, which is frame 200 at rate 100. The division must use the original timecode's rate,
    // as working has already been replaced.
    if (!counted && std::floor(working.m_rate) != working.m_rate) {
        working = CTimeCode(CTimeCode::k_rate_DECIMAL, false);
        working.setFromTime(timecode.frameNumber() / timecode.m_rate, false);
    }
    CTimeCode oneFrame = working;
    oneFrame.setFromFrameNum(1);
    // Converting frame 1 yields exactly one frame's length, so the definition cannot disagree with
    // kestoTime.
    const TimeRecord frame = kestoTime(oneFrame);
    TimeCodeDef definition{};
    definition.flags = working.m_dropFrame != 0 ? tcDropFrame : 0;
    definition.fTimeScale = frame.scale;
    definition.frameDuration = TimeValue(frame.value);
    // The nominal whole count is wanted here, so 29.97 becomes 30 and 23.976 becomes 24.
    definition.numFrames = UInt8(std::lround(working.m_rate));
    if (frameNumber != nullptr) {
        *frameNumber = working.frameNumber();
    }
    return definition;
}

} // namespace tessik
