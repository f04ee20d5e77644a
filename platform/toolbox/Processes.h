// The procedural toolbox's process manager, as far as finding running
// applications needs it.
//
// The running applications are the processes of the effective user whose
// executable lies in the Contents/Tervo/ folder of an application bundle (a
// folder "Name.app", platform/cf/CFBundle.h). A serial number carries the
// process id: high word 0, low word the id. An application's signature is its
// bundle's creator code (CFBundleSignature). Each call looks at the processes
// afresh; the calls take no lock and may be made from any thread, but
// RunCurrentEventLoop runs the calling thread's run loop.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h" // paramErr

struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
};

enum : UInt32 { kNoProcess = 0 };

enum : OSErr { procNotFound = -600 };

struct ProcessInfoRec {
    UInt32 processInfoLength; // sizeof(ProcessInfoRec)
    ProcessSerialNumber processNumber;
    OSType processSignature;
};

typedef double EventTimeout;

// The calling process, whether or not it is an application.
OSErr GetCurrentProcess(ProcessSerialNumber *psn);
// Replaces *psn by the next application in ascending id order (from
// kNoProcess: the first); procNotFound past the last one.
OSErr GetNextProcess(ProcessSerialNumber *psn);
// procNotFound when psn names no running application; paramErr for a
// null argument or a record length other than sizeof(ProcessInfoRec).
OSErr GetProcessInformation(const ProcessSerialNumber *psn, ProcessInfoRec *info);
// Runs the calling thread's run loop in the default mode for inTimeout
// seconds, serving its timers and sources (waiting the whole time even when
// there is nothing to serve); returns early when the loop is stopped. noErr.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);
