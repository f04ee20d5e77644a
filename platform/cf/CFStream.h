// The base library's write streams (CFWriteStreamRef): an object that takes
// bytes in order and hands them to a destination.
//
// A stream is made by a Create call (CFFTPStream.h), opened once, written any
// number of times, closed once and released (CFRelease). CFWriteStreamWrite
// answers the bytes it took (at most bufferLength), 0 when it takes no more,
// or -1 on failure; CFWriteStreamGetError then names the failure: an errno
// in kCFStreamErrorDomainPOSIX, or another domain's code (the FTP stream's
// are in CFFTPStream.h); domain and error are 0 while there is none. The
// first failure stays: every later write answers -1, and closing keeps it.
// A stream that was never opened, or is closed, takes nothing (-1, EBADF).
//
// One thread at a time writes and closes a stream. CFWriteStreamWakeUp is the
// exception: the stand-in's own call, with no counterpart on the platform,
// that any thread may make at any time. It ends the stream's waits for good:
// a write blocked on another thread, and every later one, answers -1 with
// ECANCELED, and closing no longer waits for its peer.
//
// A null stream is a programming error: the call reports it on the standard
// error stream and aborts, as the platform does.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"

typedef struct __CFWriteStream *CFWriteStreamRef;
typedef CFIndex CFStreamErrorDomain;

enum : CFStreamErrorDomain {
    kCFStreamErrorDomainPOSIX = 1,
};

struct CFStreamError {
    CFStreamErrorDomain domain;
    SInt32 error;
};

// True when the stream is ready to take bytes.
Boolean CFWriteStreamOpen(CFWriteStreamRef stream);
CFIndex CFWriteStreamWrite(CFWriteStreamRef stream, const UInt8 *buffer, CFIndex bufferLength);
CFStreamError CFWriteStreamGetError(CFWriteStreamRef stream);
// Ends the transfer; a stream that was never opened, or is closed, is left
// as it is.
void CFWriteStreamClose(CFWriteStreamRef stream);
// True when the stream knows the property (the value is then taken).
Boolean CFWriteStreamSetProperty(CFWriteStreamRef stream, CFStringRef propertyName, CFTypeRef propertyValue);
void CFWriteStreamWakeUp(CFWriteStreamRef stream);
