// The procedural toolbox's event manager: the application's handler table,
// and sending events to other processes with or without waiting for the
// reply.
//
// Every process has one handler table (the application table; there is no
// system table: isSysHandler must be false). Installing a handler for a
// class and id that has one replaces it. While the table holds a handler,
// the process listens on an endpoint: a Unix-domain socket named after its
// process id in the user's runtime folder ("$XDG_RUNTIME_DIR/tessik-events"
// when that variable names an absolute folder, else
// "/tmp/tessik-events-<effective uid>"). The folder is made with mode 0700
// and used only while it is a folder (not a link) of the effective user that
// no one else may enter: otherwise installing the first handler and sending
// fail with permErr. The endpoint is a source of the run loop of the thread
// that installed the first handler, in the common modes: events are handled
// only while that thread runs its run loop (RunCurrentEventLoop,
// CFRunLoopRun), one at a time, and the handler is called there. The
// endpoint closes when the table becomes empty.
//
// Every connection's peer is checked with SO_PEERCRED: the endpoint drops a
// connection from another user unread, and a sender refuses an endpoint of
// another user or of another process than the one addressed
// (connectionInvalid), sending nothing.
//
// A reply event (class 'aevt', id 'ansr', the request's return id) is made
// for every event handled. When the handler returns an error and has put no
// 'errn' parameter, the error is put there as a 'shor'; an event with no
// handler is answered with 'errn' errAEEventNotHandled, and a handler that
// throws with errAEEventFailed. A peer that takes longer than
// kAEPeerFrameSeconds to send its event or to take its reply is dropped.
//
// AESendMessage sends to the process that the event's address attribute
// names ('psn ' with the process id in its low word, or 'kpid'); the
// reply-port attribute is accepted and not used, since the reply returns on
// the connection. kAENoReply returns once the event is written, kAEWaitReply
// once the reply has come (the interaction flags are accepted and not
// used); no other mode is supported (errAEUnknownSendMode). Time-outs are in
// ticks of 1/60 second; kAEDefaultTimeout waits 3600 ticks, kNoTimeOut
// forever. Statuses: noErr; procNotFound when no process of the effective
// user has the id; errAEEventNotHandled when the process does not listen
// (it has installed no handler); errAETimeout when the time passed, also
// while the process does not run its run loop; connectionInvalid when the
// peer is refused or the connection ends before the reply;
// errAEUnknownAddressType for another address; errAECorruptData for a
// reply that is no event; paramErr for bad arguments, an event that
// flattens to more than 16 MiB, or other negative time-outs; permErr or
// ioErr when the runtime folder is unsafe or the system fails. The calls
// may be made from any thread; sending blocks the caller.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/AEDataModel.h"
#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/Processes.h"

typedef long SRefCon;
typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent *theAppleEvent, AppleEvent *reply, SRefCon handlerRefcon);
typedef struct OpaqueAEEventHandlerProcPtr *AEEventHandlerUPP;
typedef SInt32 AESendMode;

enum : AESendMode {
    kAENoReply = 0x00000001,
    kAEQueueReply = 0x00000002,
    kAEWaitReply = 0x00000003,
    kAENeverInteract = 0x00000010,
};

enum : long {
    kAEDefaultTimeout = -1,
    kNoTimeOut = -2,
};

enum : AEEventClass { kCoreEventClass = 0x61657674 }; // 'aevt'
enum : AEEventID { kAEAnswer = 0x616e7372 };          // 'ansr'

enum : OSErr {
    connectionInvalid = -609,
    errAEEventNotHandled = -1708,
    errAEUnknownSendMode = -1710,
    errAETimeout = -1712,
    errAEUnknownAddressType = -1716,
    errAEHandlerNotFound = -1717,
    errAEEventFailed = -10000,
};

constexpr double kAEPeerFrameSeconds = 5.0;

// A routine descriptor of its own for proc (null for a null proc); two
// calls give two descriptors.
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine);
// Takes every table entry of the descriptor out and frees it. When the
// routine is running for an event on another thread, waits until it has
// returned, so that what its reference value points at may go afterwards.
void DisposeAEEventHandlerUPP(AEEventHandlerUPP userUPP);

// paramErr for a null handler or a system table; the endpoint's failure.
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler);
// errAEHandlerNotFound unless the class and id have this very handler.
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler);

// reply (may be null for kAENoReply) becomes the reply event, or the null
// descriptor when there is none.
OSStatus AESendMessage(const AppleEvent *event, AppleEvent *reply, AESendMode sendMode, long timeOutInTicks);

// The stand-in's own setting, not a call of the platform: every time-out of
// the event service (AESendMessage's ticks, the default time-out, a launch's
// wait for its application to listen) is multiplied by scale, which must be
// above 0 (default 1). For tests of long time-outs.
void AESetTimeoutScale(double scale);
