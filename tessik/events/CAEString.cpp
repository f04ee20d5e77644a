/*
 * Exchanges strings with other processes through Apple events and finds out which processes answer
 * them. The Send overloads for a process go through sendToAddress to the Send that takes a target,
 * which builds the event, waits for the reply and reads the string out of it. On the receiving
 * side InstallAEHandler registers Receive with the object's address as reference value, so the
 * object must stay where it is until the handler is removed. DoesRespond, FindResponder and
 * WaitUntilAppResponds each build on the one before, with Send at the bottom.
 */
#include "tessik/events/CAEString.h"

#include "platform/cf/CFDate.h"
#include "platform/mach/MachPort.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace tessik {

namespace {

static_assert(sizeof(long) >= sizeof(CAEString *), "the reference value carries the object's address");

constexpr double kTicksPerSecond = 60.0;
constexpr useconds_t kSearchPauseMicroseconds = 100000;

[[noreturn]] void throwEventError(OSStatus error, const char *operation) {
    char message[128];
    std::snprintf(message, sizeof message, "CAEString::%s, error (%d)", operation, int(error));
    CQuorvelEventException(CException::kEventError, int(error), message).Throw();
}

// Seconds as whole ticks, truncated toward zero and kept within 32 bits.
long ticksOf(double seconds) {
    const double ticks = std::trunc(seconds * kTicksPerSecond);
    // Tested before the clamp, because fmin and fmax ignore a NaN operand and would return the
    // limit instead. For ordinary values, 1.51 seconds is 90.6 ticks and gives 90; infinity ends
    // at 2147483647.
    if (std::isnan(ticks)) {
        return 0;
    }
    constexpr double kLongest = std::numeric_limits<int32_t>::max();
    return long(std::fmax(-kLongest, std::fmin(ticks, kLongest)));
}

// The event and reply of one exchange, disposed of on every path.
struct SExchange {
    // Both start as null descriptors, which AEDisposeDesc accepts, so the destructor also works
    // when creating the event or sending it failed.
    AppleEvent event{typeNull, nullptr};
    AppleEvent reply{typeNull, nullptr};
    SExchange() = default;
    SExchange(const SExchange &) = delete;
    SExchange &operator=(const SExchange &) = delete;
    ~SExchange() {
        AEDisposeDesc(&event);
        AEDisposeDesc(&reply);
    }
};

// A reply port of this one exchange, destroyed whatever the result.
class CReplyPort {
  public:
    CReplyPort() : m_status(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &m_port)) {}
    CReplyPort(const CReplyPort &) = delete;
    CReplyPort &operator=(const CReplyPort &) = delete;
    ~CReplyPort() {
        if (m_status == KERN_SUCCESS) {
            mach_port_destroy(mach_task_self(), m_port);
        }
    }
    kern_return_t status() const { return m_status; }
    mach_port_t port() const { return m_port; }

  private:
    // Must stay declared before m_status: members are initialized in this order, and the
    // initializer of m_status writes the new port into m_port. The other way round, MACH_PORT_NULL
    // would overwrite it.
    mach_port_t m_port = MACH_PORT_NULL;
    kern_return_t m_status;
};

OSStatus sendWithReplyPort(AppleEvent &event, AppleEvent &reply, long ticks) {
    // The reply arrives on this port, so it has to live until AESendMessage returns. Mach and
    // Apple event errors share the one result, and Send throws for whatever is not noErr.
    const CReplyPort replyPort;
    if (replyPort.status() != KERN_SUCCESS) {
        return replyPort.status();
    }
    const mach_port_t port = replyPort.port();
    if (const OSErr put = AEPutAttributePtr(&event, keyReplyPortAttr, typeMachPort, &port, sizeof port); put != noErr) {
        return put;
    }
    return AESendMessage(&event, &reply, kAEWaitReply, ticks);
}

// The sender finds this number through ErrorFromEvent, and its Send throws.
void putFailure(AEDesc *reply) {
    const SInt16 failed = errAEEventFailed;
    AEPutParamPtr(reply, keyErrorNumber, typeSInt16, &failed, sizeof failed);
}

} // namespace

CAEString::CAEString(uint32_t eventClass, const CAEStringHandlerRef &handler)
    : mHandler(), mEventClass(0), mHandlerProc(nullptr) {
    // InstallAEHandler looks at mHandlerProc for an earlier routine, so it must already be null
    // here. If the installation throws, the destructor does not run, but InstallAEHandler has then
    // undone its own steps.
    InstallAEHandler(eventClass, handler);
}

CAEString::~CAEString() {
    if (mHandlerProc == nullptr) {
        return;
    }
    try {
        // When the removal from the table fails, this throws before disposing of the routine, so
        // the catch block still has a valid mHandlerProc and disposes of it once.
        RemoveAEHandler();
    } catch (const CException &e) {
        tessik::internal::reportSwallowedException("CAEString::~CAEString", e);
        // The routine is in no table any more (another installation took
        // its place), so it can go.
        DisposeAEEventHandlerUPP(mHandlerProc);
    }
}

void CAEString::InstallAEHandler(uint32_t eventClass, const CAEStringHandlerRef &handler) {
    throwIfNull(this, "this");
    throwIfNull(handler.get(), "handler");
    // The earlier routine would otherwise stay installed with this object as
    // its reference value.
    if (mHandlerProc != nullptr) {
        // If this throws, the earlier handler and its fields stay as they are and the new one is
        // not installed.
        RemoveAEHandler();
    }
    // Set before installing: an event may be dispatched on the loop thread
    // as soon as the routine is in the table.
    mHandler = handler;
    mEventClass = eventClass;
    mHandlerProc = NewAEEventHandlerUPP(&CAEString::Receive);
    const OSErr result =
        AEInstallEventHandler(eventClass, kStringEventID, mHandlerProc, reinterpret_cast<SRefCon>(this), false);
    // A non-null mHandlerProc stands for an installed routine. Clearing it keeps the destructor
    // and a later InstallAEHandler from removing one that did not get into the table.
    if (result != noErr) {
        DisposeAEEventHandlerUPP(mHandlerProc);
        mHandlerProc = nullptr;
        mHandler = nullptr;
        mEventClass = 0;
        throwEventError(result, "InstallAEHandler");
    }
}

void CAEString::RemoveAEHandler() {
    throwIfNull(this, "this");
    throwIfNull(mHandler.get(), "mHandler");
    throwIfNull(mHandlerProc, "mHandlerProc");
    // Taken out of the table first, so that no new event can reach the routine once it is disposed
    // of.
    const OSErr result = AERemoveEventHandler(mEventClass, kStringEventID, mHandlerProc, false);
    if (result != noErr) {
        throwEventError(result, "RemoveAEHandler");
    }
    // Waits for a Receive through the routine on another thread, which may
    // still use the handler.
    DisposeAEEventHandlerUPP(mHandlerProc);
    mHandlerProc = nullptr;
    mHandler = nullptr;
    mEventClass = 0;
}

// Returns noErr even on failure; the sender learns of a failure from the error number in the
// reply. An event without a readable string leaves the reply untouched, which the sender reads as
// success with a null string.
OSErr CAEString::Receive(const AEDesc *event, AEDesc *reply, long refcon) {
    try {
        const CStringRef request = StringRefFromEvent(event);
        if (!request.isNull()) {
            const auto *self = reinterpret_cast<const CAEString *>(refcon);
            throwIfNull(self, "refcon");
            const CStringRef answer = self->mHandler->handleString(request);
            throwIfNull(answer.get(), "answer");
            AddStringToEvent(reply, answer);
        }
    } catch (...) {
        // Whatever the handler throws ends here, never in the event manager.
        putFailure(reply);
    }
    return noErr;
}

CStringRef CAEString::Send(const AEDesc &target, uint32_t eventClass, const CStringRef &text, double timeoutSeconds,
                           bool *ok) {
    // Cleared before the first call that can throw, so a caller that catches the exception still
    // finds a defined value.
    if (ok != nullptr) {
        *ok = false;
    }
    const long ticks = ticksOf(timeoutSeconds);
    SExchange exchange;
    const OSErr created = AECreateAppleEvent(eventClass, kStringEventID, &target, kAutoGenerateReturnID,
                                             kAnyTransactionID, &exchange.event);
    if (created != noErr) {
        throwEventError(created, "Send");
    }
    AddStringToEvent(&exchange.event, text);
    if (const OSStatus sent = sendWithReplyPort(exchange.event, exchange.reply, ticks); sent != noErr) {
        throwEventError(sent, "Send");
    }
    // A successful send only means that a reply came; a failure in the receiver is carried inside
    // it. errAEEventNotHandled does not throw: it leaves ok false, which lets DoesRespond tell a
    // process without a handler from one that answered.
    const int replyError = ErrorFromEvent(&exchange.reply);
    if (replyError != noErr && replyError != errAEEventNotHandled) {
        throwEventError(replyError, "Send");
    }
    if (replyError == noErr && ok != nullptr) {
        *ok = true;
    }
    return StringRefFromEvent(&exchange.reply);
}

CStringRef CAEString::Send(const ProcessSerialNumber *process, uint32_t eventClass, const CStringRef &text,
                           double timeoutSeconds, bool *ok) {
    throwIfNull(process, "process");
    return sendToAddress(typeProcessSerialNumber, process, sizeof *process, eventClass, text, timeoutSeconds, ok);
}

CStringRef CAEString::Send(int pid, uint32_t eventClass, const CStringRef &text, double timeoutSeconds, bool *ok) {
    // AECreateDesc takes raw bytes, so the value is held in the 32-bit type that
    // typeKernelProcessID stands for.
    const SInt32 processID = pid;
    return sendToAddress(typeKernelProcessID, &processID, sizeof processID, eventClass, text, timeoutSeconds, ok);
}

CStringRef CAEString::sendToAddress(DescType addressType, const void *address, Size addressSize, uint32_t eventClass,
                                    const CStringRef &text, double timeoutSeconds, bool *ok) {
    AEAddressDesc target{typeNull, nullptr};
    const OSErr created = AECreateDesc(addressType, address, addressSize, &target);
    if (created != noErr) {
        CException e(CException::kParamError, created, "error: ");
        e.concatMessage("AECreateDesc failed: %d", int(created));
        e.Throw();
    }
    try {
        // Send still reads the target, so it is disposed of only once the reply is there, or in
        // the catch block before the exception goes on.
        CStringRef reply = Send(target, eventClass, text, timeoutSeconds, ok);
        AEDisposeDesc(&target);
        return reply;
    } catch (...) {
        AEDisposeDesc(&target);
        throw;
    }
}

bool CAEString::DoesRespond(const ProcessSerialNumber *process, uint32_t eventClass) {
    throwIfNull(process, "process");
    bool ok = false;
    try {
        Send(process, eventClass, CSTR(""), kProbeTimeoutSeconds, &ok);
    } catch (const CException &e) {
        // A timeout counts as a response, while another CException counts as none. An event that
        // was not handled does not throw and returns false through ok.
        return e.getError() == errAETimeout;
    }
    return ok;
}

bool CAEString::FindResponder(uint32_t eventClass, ProcessSerialNumber *found, uint32_t signature) {
    ProcessSerialNumber self{0, kNoProcess};
    GetCurrentProcess(&self);
    ProcessSerialNumber next{0, kNoProcess};
    // Starting from kNoProcess yields the first process, and each call moves next on to the
    // following one. The calling process is skipped.
    while (GetNextProcess(&next) != procNotFound) {
        if (next.highLongOfPSN == self.highLongOfPSN && next.lowLongOfPSN == self.lowLongOfPSN) {
            continue;
        }
        // A signature of 0 accepts any process. The filter runs before the probe because a probe
        // may wait for its whole timeout, whereas this look-up sends no event.
        if (signature != 0) {
            ProcessInfoRec info{};
            info.processInfoLength = sizeof info;
            if (GetProcessInformation(&next, &info) != noErr || info.processSignature != signature) {
                continue;
            }
        }
        if (DoesRespond(&next, eventClass)) {
            if (found != nullptr) {
                *found = next;
            }
            return true;
        }
    }
    return false;
}

bool CAEString::WaitUntilAppResponds(uint32_t signature, uint32_t eventClass, double timeoutSeconds) {
    const CFAbsoluteTime deadline = CFAbsoluteTimeGetCurrent() + timeoutSeconds;
    // The deadline is tested only between searches, so one already begun runs to its end and the
    // call can last longer than timeoutSeconds. With a timeout of 0 or less no search is made.
    while (CFAbsoluteTimeGetCurrent() < deadline) {
        if (FindResponder(eventClass, nullptr, signature)) {
            return true;
        }
        usleep(kSearchPauseMicroseconds);
    }
    return false;
}

void CAEString::AddStringToEvent(AEDesc *event, const CStringRef &text) {
    const int length = text->getLength();
    // An empty text adds no parameter. StringRefFromEvent on the other side then returns null, and
    // Receive does not call its handler.
    if (length == 0) {
        return;
    }
    const char *bytes = text->getUTF8Ptr();
    // The size is counted in UTF-8 bytes without the terminating zero, not in characters: a single
    // é takes 2.
    const OSErr result = AEPutParamPtr(event, kStringParameter, typeChar, bytes, Size(std::strlen(bytes)));
    if (result != noErr) {
        throwEventError(result, "AddCStringToEvent");
    }
}

CStringRef CAEString::StringRefFromEvent(const AEDesc *event) {
    Size size = 0;
    DescType type = typeNull;
    // The size is asked for first so that the buffer can be made to fit; the upper limit is there
    // because CBuffer and CString take an int.
    if (AESizeOfParam(event, kStringParameter, &type, &size) != noErr || size <= 0 ||
        size > std::numeric_limits<int>::max()) {
        return CStringRef();
    }
    try {
        const CBufferRef buffer(new CBuffer(int(size), false));
        Size actual = 0;
        // Asking for typeChar may convert the parameter, and its length can change: 10 stored
        // bytes that become 5 do not match size, and the result is null.
        if (AEGetParamPtr(event, kStringParameter, typeChar, &type, buffer->getModifiablePtr(), size, &actual) !=
                noErr ||
            actual != size) {
            return CStringRef();
        }
        return CStringRef(new CString(buffer, int(size), kCFStringEncodingUTF8));
    } catch (const CException &) {
        // Null is the one answer for a missing, mismatched or unconvertible string, so callers
        // test for null instead of catching.
        return CStringRef();
    }
}

int CAEString::ErrorFromEvent(const AEDesc *event) {
    SInt16 error = 0;
    DescType type = typeNull;
    Size size = 0;
    // A reply without an error number gives 0, the value of noErr, and Send takes that as success.
    if (AEGetParamPtr(event, keyErrorNumber, typeSInt16, &type, &error, sizeof error, &size) != noErr ||
        size != sizeof error) {
        return 0;
    }
    return error;
}

} // namespace tessik
