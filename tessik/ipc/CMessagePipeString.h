// CMessagePipeString: one text request from one application to another and
// one text reply back, over a pair of FIFOs named after a 32-bit message
// type and the receiving process's id:
// "/var/tmp/Tessik-pipedmessage-%x-%d-%s" with the type in lower-case
// hexadecimal, the process id, and "message" (requests) or "reply"; beside
// them "lock", the file on which senders take turns (internal/TurnLock.h).
//
// Frames: a signed 32-bit length in host order, then that many bytes of
// UTF-8 text (none for a length of 0: a null string), written and read in
// transfers of at most 512 bytes. A frame is at most 16 MiB long.
//
// The receiver: constructing one makes this process's FIFO pair for the
// type and its lock file (private to the user) and adds a timer to the current thread's run
// loop, in the common modes, that fires at once and then every half second.
// Each tick serves at most one request: when the request FIFO is readable it
// reads the frame, hands the text to the handler and writes its reply frame.
// A handler that throws, a request that is not UTF-8, that is longer than
// 16 MiB or whose length is negative (the request FIFO is then drained), and
// a reply longer than 16 MiB are answered "MESSAGE HANDLER FAILED". The rest of a request must arrive within two
// seconds of its length, and the sender must take the reply within two seconds of each transfer; after such a failure
// the tick drains both FIFOs, so the next exchange starts in step. Nothing a tick meets leaves it: failures are printed
// on the standard output as "error on pipe <request path> <error number>". Construction, the ticks and destruction
// belong to the creating thread. Destruction stops the ticks and closes and removes both FIFOs and the lock file; a
// failed construction leaves no file and no descriptor behind.
//
// Send: waits, testing once a second, until the receiver's FIFOs exist
// (more than timeoutSeconds tests: CParamException "Timed out, server
// application never registered to receive message"), then waits for its
// turn: it holds the exclusive lock on the receiver's lock file from before
// its request until its reply is read or it gives up, so concurrent senders,
// in any processes, never take each other's replies. Then it throws away any
// stale reply bytes, writes the request and reads the reply, in half-second
// slices that each check that the receiver's process lives. A receiver found
// gone, or no reply within timeoutSeconds of the start of the wait for the
// turn, throws CException type
// 12 "System Error = %d {%s}" (ESRCH or ETIMEDOUT) followed by "Message pipe
// receiver did not answer, receiver process is gone" or "..., time-out
// passed". The reply "MESSAGE HANDLER FAILED" throws CException type 12 with
// error -9074 and the message "System Error = -9074 {...}". FIFO failures
// are CfifoPipe's; a null message is "Error: this is null!", a message over
// 16 MiB a CParamException. Send by bundle identifier finds the receiving
// application (ProcessUtilities), launching it first when it is not running
// and launchIfNeeded is set; a launch that fails throws CException type 1
// with the launch status, "error: Failed to launch app for bundle %s", an
// application not found CParamException "Failed to find app for bundle %s",
// a null identifier CNullPointerException. The ok flag is not written.
#pragma once

#include "platform/cf/CFRunLoop.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/ipc/CMessagePipeStringHandler.h"

#include <cstdint>

class CMessagePipeString : public tessik::CSharedObject {
  public:
    CMessagePipeString(uint32_t signature, const CMessagePipeStringHandlerRef &handler);
    CMessagePipeString(const CMessagePipeString &) = delete;
    CMessagePipeString &operator=(const CMessagePipeString &) = delete;
    ~CMessagePipeString() override;

    // The FIFO name for the type, the last word and the process (-1: this one).
    static tessik::CStringRef CreatePipeNameFor(uint32_t signature, const char *lastWord, int pid);
    // One tick of the receiver given as info.
    static void RunloopCallback(CFRunLoopTimerRef timer, void *info);

    static tessik::CStringRef Send(int pid, uint32_t signature, const tessik::CStringRef &message,
                                   double timeoutSeconds, bool *ok);
    static tessik::CStringRef Send(const tessik::CStringRef &bundleID, bool launchIfNeeded, uint32_t signature,
                                   const tessik::CStringRef &message, double timeoutSeconds, bool *ok);

  private:
    void openPipes();
    void closePipes() noexcept;
    void serveOneRequest() noexcept;
    bool readRequest(tessik::CBufferRef &bytes, int &length);
    tessik::CStringRef answer(const tessik::CBufferRef &bytes, int length) noexcept;
    void reportFailure(int error) const noexcept;
    void drainPipes() const noexcept;

    CMessagePipeStringHandlerRef m_handler;
    int m_requestPipe = -1;
    int m_replyPipe = -1;
    CFRunLoopTimerRef m_timer = nullptr;
    CFRunLoopRef m_runLoop = nullptr;
    tessik::CStringRef m_requestPipeName;
    tessik::CStringRef m_replyPipeName;
    tessik::CStringRef m_lockName;
};
