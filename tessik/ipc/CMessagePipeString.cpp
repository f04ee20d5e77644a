#include "tessik/ipc/CMessagePipeString.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/ipc/CfifoPipe.h"
#include "tessik/ipc/internal/PipeChannel.h"
#include "tessik/ipc/internal/TurnLock.h"
#include "tessik/process/CProcessStatus.h"
#include "tessik/process/ProcessUtilities.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CException;
using tessik::CString;
using tessik::CStringRef;

namespace {

const char *const k_message = "message";
const char *const k_reply = "reply";
const char *const k_lock = "lock";
const CStringRef MESSAGE_PIPE_HANDLER_FAILED = tessik::CSTR("MESSAGE HANDLER FAILED");

constexpr int kHandlerFailedError = -9074;
constexpr size_t kLongestFrame = 16 * 1024 * 1024;
constexpr int kChunkSize = 512;
// The receiver's bound on a stalled peer: the rest of a request arrives, and
// a reply is taken, within this long of the previous transfer.
constexpr double kStallSeconds = 2.0;
// Longer time-outs are as good as endless and keep the clock arithmetic sane.
constexpr double kLongestTimeoutSeconds = 1e9;

// How a side waits before each transfer. The sender waits in the peer
// slices, and after each slice without readiness onIdle decides (it throws
// to give up); the receiver (no onIdle) waits at most kStallSeconds, and
// CfifoPipe's time-out is thrown.
struct Patience {
    std::function<void()> onIdle;
};

const Patience kReceiverPatience{};

void readBytes(int fd, void *data, unsigned long length, const Patience &patience) {
    if (!patience.onIdle) {
        CfifoPipe::read(fd, data, length, kStallSeconds, true);
        return;
    }
    tessik::internal::readInSlices(fd, data, length, [&patience] {
        patience.onIdle();
        return true;
    });
}

// At once while the pipe has room (the descriptors never block), then
// waiting as the patience says.
void writeBytes(int fd, const void *data, unsigned long length, const Patience &patience) {
    const ssize_t written = ::write(fd, data, length);
    const auto done = static_cast<unsigned long>(written > 0 ? written : 0);
    if (done == length) {
        return;
    }
    data = static_cast<const char *>(data) + done;
    length -= done;
    if (!patience.onIdle) {
        CfifoPipe::write(fd, data, length, kStallSeconds, true);
        return;
    }
    tessik::internal::writeInSlices(fd, data, length, [&patience] {
        patience.onIdle();
        return true;
    });
}

// The frame length of the text's UTF-8 form; a null text has length 0.
int32_t frameLength(const CStringRef &text) {
    if (text.isNull()) {
        return 0;
    }
    const size_t length = std::strlen(text->getUTF8Ptr());
    if (length > kLongestFrame) {
        tessik::CParamException(CException::kParamError,
                                "message of %zu bytes is longer than the 16 MiB a message pipe carries", length)
            .Throw();
    }
    return int32_t(length);
}

void writeFrame(int fd, const CStringRef &text, const Patience &patience) {
    const int32_t length = frameLength(text);
    const char *bytes = length > 0 ? text->getUTF8Ptr() : nullptr;
    // A frame that fits in PIPE_BUF goes in one write, which the pipe keeps
    // whole.
    if (sizeof length + size_t(length) <= PIPE_BUF) {
        char frame[PIPE_BUF];
        std::memcpy(frame, &length, sizeof length);
        if (length > 0) {
            std::memcpy(frame + sizeof length, bytes, size_t(length));
        }
        writeBytes(fd, frame, sizeof length + size_t(length), patience);
        return;
    }
    writeBytes(fd, &length, sizeof length, patience);
    for (int32_t done = 0; done < length; done += kChunkSize) {
        writeBytes(fd, bytes + done, unsigned(std::min(kChunkSize, length - done)), patience);
    }
}

int32_t readFrameLength(int fd, const Patience &patience) {
    int32_t length = 0;
    readBytes(fd, &length, sizeof length, patience);
    return length;
}

void readFrameText(int fd, char *bytes, int32_t length, const Patience &patience) {
    for (int32_t done = 0; done < length; done += kChunkSize) {
        readBytes(fd, bytes + done, unsigned(std::min(kChunkSize, length - done)), patience);
    }
}

// The reply frame's text; null for an empty reply.
CStringRef readFrame(int fd, const Patience &patience) {
    const int32_t length = readFrameLength(fd, patience);
    if (length <= 0) {
        return CStringRef();
    }
    if (size_t(length) > kLongestFrame) {
        tessik::internal::throwSystemError<tessik::CIOException>(
            tessik::kinds::kFifo, EMSGSIZE, "Message frame of %d bytes on pipe %d is longer than 16 MiB", length, fd);
    }
    CBufferRef bytes(new CBuffer(length, false));
    readFrameText(fd, bytes->getModifiablePtr(), length, patience);
    return CStringRef(new CString(bytes, length, kCFStringEncodingUTF8));
}

// Reads and throws away whatever the FIFO holds now.
void drain(int fd) noexcept {
    char scrap[4096];
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0 && ::read(fd, scrap, sizeof scrap) > 0) {
    }
}

[[noreturn]] void throwNoAnswer(int error, const char *reason) {
    tessik::internal::throwSystemError<CException>(tessik::kinds::kPeer, error,
                                                   "Message pipe receiver did not answer, %s", reason);
}

// The sender's patience: half-second slices, each followed by a check that
// the receiver lives and that the time-out has not passed.
Patience senderPatience(int pid, double timeoutSeconds) {
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, kLongestTimeoutSeconds) : 0.0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    const tessik::CProcessStatusRef receiver(new tessik::CProcessStatus(pid));
    return Patience{[receiver, deadline] {
        if (receiver->isGone()) {
            throwNoAnswer(ESRCH, "receiver process is gone");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throwNoAnswer(ETIMEDOUT, "time-out passed");
        }
    }};
}

// Tests once a second until both FIFOs exist; more tests than timeoutSeconds
// give up.
void waitForRegistration(const CStringRef &requestName, const CStringRef &replyName, double timeoutSeconds) {
    int seconds = 0;
    while (!CfifoPipe::exists(requestName) || !CfifoPipe::exists(replyName)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Written so that a time-out that is not a number gives up too.
        if (!(++seconds <= timeoutSeconds)) {
            tessik::CParamException(CException::kParamError,
                                    "Timed out, server application never registered to receive message")
                .Throw();
        }
    }
}

// The sender's descriptors of the receiver's two FIFOs, closed on every way out.
class CSenderPipes {
  public:
    CSenderPipes(const CStringRef &requestName, const CStringRef &replyName) : m_request(CfifoPipe::open(requestName)) {
        try {
            m_reply = CfifoPipe::open(replyName);
        } catch (const CException &) {
            CfifoPipe::close(m_request);
            throw;
        }
    }
    CSenderPipes(const CSenderPipes &) = delete;
    CSenderPipes &operator=(const CSenderPipes &) = delete;
    ~CSenderPipes() {
        CfifoPipe::close(m_reply);
        CfifoPipe::close(m_request);
    }
    int request() const { return m_request; }
    int reply() const { return m_reply; }

  private:
    int m_request;
    int m_reply = -1;
};

} // namespace

CMessagePipeString::CMessagePipeString(uint32_t signature, const CMessagePipeStringHandlerRef &handler)
    : m_handler(handler), m_requestPipeName(CreatePipeNameFor(signature, k_message, -1)),
      m_replyPipeName(CreatePipeNameFor(signature, k_reply, -1)), m_lockName(CreatePipeNameFor(signature, k_lock, -1)) {
    openPipes();
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    m_timer = CFRunLoopTimerCreate(kCFAllocatorDefault, 0.0, tessik::internal::kPeerSliceSeconds, 0, 0, RunloopCallback,
                                   &context);
    m_runLoop = CFRunLoopGetCurrent();
    CFRetain(m_runLoop);
    CFRunLoopAddTimer(m_runLoop, m_timer, kCFRunLoopCommonModes);
}

CMessagePipeString::~CMessagePipeString() {
    if (m_timer != nullptr) {
        CFRunLoopRemoveTimer(m_runLoop, m_timer, kCFRunLoopCommonModes);
        CFRelease(m_timer);
    }
    if (m_runLoop != nullptr) {
        CFRelease(m_runLoop);
    }
    closePipes();
    CfifoPipe::unlink(m_replyPipeName);
    CfifoPipe::unlink(m_requestPipeName);
    ::unlink(m_lockName->getCharPtr());
}

void CMessagePipeString::openPipes() {
    // The lock comes first: once the FIFOs exist, senders expect it.
    tessik::internal::createTurnLock(m_lockName);
    bool requestMade = false;
    bool replyMade = false;
    try {
        CfifoPipe::create(m_requestPipeName);
        requestMade = true;
        CfifoPipe::create(m_replyPipeName);
        replyMade = true;
        m_requestPipe = CfifoPipe::open(m_requestPipeName);
        m_replyPipe = CfifoPipe::open(m_replyPipeName);
    } catch (const CException &) {
        closePipes();
        if (replyMade) {
            CfifoPipe::unlink(m_replyPipeName);
        }
        if (requestMade) {
            CfifoPipe::unlink(m_requestPipeName);
        }
        ::unlink(m_lockName->getCharPtr());
        throw;
    }
}

void CMessagePipeString::closePipes() noexcept { tessik::internal::closePipes({&m_replyPipe, &m_requestPipe}); }

CStringRef CMessagePipeString::CreatePipeNameFor(uint32_t signature, const char *lastWord, int pid) {
    tessik::throwIfNull(lastWord, "lastWord");
    return CStringRef(CString::sprintf("/var/tmp/Tessik-pipedmessage-%x-%d-%s", unsigned(signature),
                                       pid == -1 ? int(getpid()) : pid, lastWord));
}

void CMessagePipeString::RunloopCallback(CFRunLoopTimerRef, void *info) {
    static_cast<CMessagePipeString *>(info)->serveOneRequest();
}

void CMessagePipeString::serveOneRequest() noexcept {
    pollfd entry{m_requestPipe, POLLIN | POLLPRI, 0};
    const int ready = poll(&entry, 1, 0);
    if (ready == 0) {
        return;
    }
    if (ready < 0) {
        reportFailure(errno);
        return;
    }
    try {
        CBufferRef bytes;
        int length = 0;
        const CStringRef reply = readRequest(bytes, length) ? answer(bytes, length) : MESSAGE_PIPE_HANDLER_FAILED;
        writeFrame(m_replyPipe, reply, kReceiverPatience);
    } catch (const CException &e) {
        reportFailure(int(e.getError()));
        drainPipes();
    } catch (...) {
        reportFailure(0);
        drainPipes();
    }
}

// Reads one request frame into bytes; false when its length is refused.
bool CMessagePipeString::readRequest(CBufferRef &bytes, int &length) {
    length = readFrameLength(m_requestPipe, kReceiverPatience);
    // A negative length is no frame: what follows it cannot be trusted either.
    if (length < 0 || size_t(length) > kLongestFrame) {
        reportFailure(length < 0 ? EBADMSG : EMSGSIZE);
        drain(m_requestPipe);
        return false;
    }
    if (length > 0) {
        bytes = new CBuffer(length, false);
        readFrameText(m_requestPipe, bytes->getModifiablePtr(), length, kReceiverPatience);
    }
    return true;
}

// The handler's reply to the request bytes, or the failure reply.
CStringRef CMessagePipeString::answer(const CBufferRef &bytes, int length) noexcept {
    try {
        const CStringRef request =
            length > 0 ? CStringRef(new CString(bytes, length, kCFStringEncodingUTF8)) : CStringRef();
        const CStringRef reply = m_handler->sendMessage(request);
        frameLength(reply);
        return reply;
    } catch (...) {
        return MESSAGE_PIPE_HANDLER_FAILED;
    }
}

void CMessagePipeString::reportFailure(int error) const noexcept {
    std::printf("error on pipe %s %d\n", m_requestPipeName->getCharPtr(), error);
    std::fflush(stdout);
}

// After a framing failure: what is left of the request, and of a reply the
// sender did not take, would put the next exchange out of step.
void CMessagePipeString::drainPipes() const noexcept {
    drain(m_requestPipe);
    drain(m_replyPipe);
}

CStringRef CMessagePipeString::Send(int pid, uint32_t signature, const CStringRef &message, double timeoutSeconds,
                                    bool *) {
    tessik::throwIfNull(message.get(), "this");
    frameLength(message);
    const int receiver = pid == -1 ? int(getpid()) : pid;
    const CStringRef requestName = CreatePipeNameFor(signature, k_message, receiver);
    const CStringRef replyName = CreatePipeNameFor(signature, k_reply, receiver);
    waitForRegistration(requestName, replyName, timeoutSeconds);
    CStringRef reply;
    {
        // The wait for our turn counts against the time-out.
        const Patience patience = senderPatience(receiver, timeoutSeconds);
        const tessik::internal::CTurn turn(CreatePipeNameFor(signature, k_lock, receiver), patience.onIdle);
        const CSenderPipes pipes(requestName, replyName);
        // A reply that a sender before us gave up on must not pass for ours.
        drain(pipes.reply());
        writeFrame(pipes.request(), message, patience);
        reply = readFrame(pipes.reply(), patience);
    }
    if (!reply.isNull() && reply->equals(*MESSAGE_PIPE_HANDLER_FAILED)) {
        CException(CException::kPeerError, kHandlerFailedError).Throw();
    }
    return reply;
}

CStringRef CMessagePipeString::Send(const CStringRef &bundleID, bool launchIfNeeded, uint32_t signature,
                                    const CStringRef &message, double timeoutSeconds, bool *ok) {
    tessik::throwIfNull(bundleID.get(), "bundleID");
    int pid = -1;
    if (!tessik::ProcessUtilities::FindProcessWithBundleID(bundleID, &pid) && launchIfNeeded) {
        const OSStatus status = tessik::ProcessUtilities::LaunchApplicationByBundleID(bundleID, nullptr);
        if (status != noErr) {
            CException exception(CException::kParamError, int(status), "error: ");
            exception.concatMessage("Failed to launch app for bundle %s", bundleID->getCharPtr());
            exception.Throw();
        }
    }
    if (!tessik::ProcessUtilities::FindProcessWithBundleID(bundleID, &pid)) {
        tessik::CParamException(CException::kParamError, "Failed to find app for bundle %s", bundleID->getCharPtr())
            .Throw();
    }
    return Send(pid, signature, message, timeoutSeconds, ok);
}
