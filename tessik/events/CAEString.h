// tessik::CAEString: one text string sent to another application in an
// inter-application event, one text string back.
//
// The event: the caller's event class, the id '((SI' (kStringEventID), the
// text's UTF-8 bytes without a terminating zero in the parameter '((ST'
// (kStringParameter) as 'TEXT' (the empty text puts no parameter). The
// reply carries its text the same way and its error number in 'errn' as a
// 'shor'. Time-outs are given in seconds and travel in ticks of 1/60
// second, truncated.
//
// Receiving: a CAEString installs, for its event class, a routine whose
// reference value is the object itself, with the application's event
// manager (platform/toolbox/AppleEvents.h); events are received on the
// thread that installed the process's first handler, while it runs its run
// loop. A request with text is answered by the handler's handleString; an
// event without text (a probe) gets an empty reply without reaching the
// handler. A handler that throws, or answers null, is answered with 'errn'
// errAEEventFailed (-10000) and no text; nothing escapes into the event
// manager. Installing again first removes the earlier installation; the
// destructor removes the installation, waiting for a Receive running on
// another thread, and reports a failure on the standard error stream.
//
// Sending (static, blocking the caller): Send gives the reply's text (null
// when it has none); ok (when given) tells whether the reply had no error.
// A reply error -1708 (the receiver has no handler for the event) is no
// exception but leaves ok false. Any other failure throws
// CQuorvelEventException (type 7) whose error number is the platform's
// result: "CAEString::Send, error (%d)" (-600 no such process, -1708 a
// process that does not listen, -1712 time-out, -10000 the handler failed).
// DoesRespond probes with the empty string for kProbeTimeoutSeconds and
// answers true for a reply without error or a time-out. FindResponder walks
// the process manager's applications other than the caller (those of the
// signature when it is not 0) for the first that responds. Text that
// cannot be read from an event is treated as none.
//
// Errors: CNullPointerException for a null object, handler, process or
// text; "Error: mHandler is null!" and "Error: mHandlerProc is null!" from
// RemoveAEHandler with nothing installed; type 7
// "CAEString::InstallAEHandler, error (%d)",
// "CAEString::RemoveAEHandler, error (%d)" (everything stays installed) and
// "CAEString::AddCStringToEvent, error (%d)"; CException type 1 "error:
// AECreateDesc failed: %d" for an address that cannot be made. A failed
// construction or installation leaves nothing installed or allocated.
#pragma once

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Processes.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CString.h"
#include "tessik/events/CAEStringHandler.h"

#include <cstdint>

namespace tessik {

class CAEString : public CSharedObject {
  public:
    static constexpr uint32_t kStringEventID = 0x28285349;   // '((SI'
    static constexpr uint32_t kStringParameter = 0x28285354; // '((ST'
    static constexpr double kProbeTimeoutSeconds = 120.0;

    CAEString(uint32_t eventClass, const CAEStringHandlerRef &handler);
    CAEString(const CAEString &) = delete;
    CAEString &operator=(const CAEString &) = delete;
    ~CAEString() override;

    void InstallAEHandler(uint32_t eventClass, const CAEStringHandlerRef &handler);
    void RemoveAEHandler();

    // The installed routine; refcon is the CAEString. Always noErr.
    static OSErr Receive(const AEDesc *event, AEDesc *reply, long refcon);

    static CStringRef Send(const AEDesc &target, uint32_t eventClass, const CStringRef &text, double timeoutSeconds,
                           bool *ok);
    static CStringRef Send(const ProcessSerialNumber *process, uint32_t eventClass, const CStringRef &text,
                           double timeoutSeconds, bool *ok);
    static CStringRef Send(int pid, uint32_t eventClass, const CStringRef &text, double timeoutSeconds, bool *ok);
    static bool DoesRespond(const ProcessSerialNumber *process, uint32_t eventClass);
    // found (may be null) gets the responder's serial number.
    static bool FindResponder(uint32_t eventClass, ProcessSerialNumber *found, uint32_t signature);
    // Searches every 100 milliseconds until the time-out; none for 0 or less.
    static bool WaitUntilAppResponds(uint32_t signature, uint32_t eventClass, double timeoutSeconds);

    static void AddStringToEvent(AEDesc *event, const CStringRef &text);
    static CStringRef StringRefFromEvent(const AEDesc *event);
    // 0 when the event has no readable 'errn'.
    static int ErrorFromEvent(const AEDesc *event);

  private:
    static CStringRef sendToAddress(DescType addressType, const void *address, Size addressSize, uint32_t eventClass,
                                    const CStringRef &text, double timeoutSeconds, bool *ok);

    CAEStringHandlerRef mHandler;
    uint32_t mEventClass;
    AEEventHandlerUPP mHandlerProc;
};

} // namespace tessik
