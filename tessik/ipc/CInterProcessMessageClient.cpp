/*
 * Runs the client side of a request and reply channel over two FIFOs. Construction makes and opens
 * both, finds the server by its bundle id, launching it if asked, and sends it a startup document
 * that names the FIFOs; it succeeds only when the server's answer is not the busy text. After that
 * sendMessage writes a request to the message pipe and reads a status word and a reply of the same
 * size from the result pipe. Nothing locks this exchange, so calls on one client must not overlap.
 * The FIFOs are removed when the client is destroyed.
 */
#include "tessik/ipc/CInterProcessMessageClient.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/ipc/CMessagePipeString.h"
#include "tessik/ipc/CfifoPipe.h"
#include "tessik/ipc/internal/PipeChannel.h"
#include "tessik/process/CProcessStatus.h"
#include "tessik/process/ProcessUtilities.h"
#include "tessik/xml/CXMLService.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

using tessik::CException;
using tessik::CStringRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;

namespace {

constexpr int kLaunchPatienceSeconds = 120;
constexpr double kStartupTimeoutSeconds = 120.0;
const char *const kServerGone = "Server process is gone";

// The peer's silence, with the error number the failed step left.
[[noreturn]] void throwNoResponse(const char *what, const char *reason) {
    // errno is read here, so callers must keep it unchanged since the step that failed.
    tessik::internal::throwSystemError<CException>(tessik::kinds::kPeer, errno, "IPC Server did not %s, %s", what,
                                                   reason);
}

} // namespace

class CPipeBasedIPCClient : public tessik::CInterProcessMessageClient {
  public:
    CPipeBasedIPCClient(const CStringRef &serverBundleID, uint32_t eventClass, const CStringRef &startupParameters,
                        bool launchIfNeeded);
    // A copy would unlink and close the same pipes a second time.
    CPipeBasedIPCClient(const CPipeBasedIPCClient &) = delete;
    CPipeBasedIPCClient &operator=(const CPipeBasedIPCClient &) = delete;
    ~CPipeBasedIPCClient() override;

    void sendMessage(void *buffer, unsigned long size) override;

  private:
    bool startUp(const CStringRef &serverBundleID, bool launchIfNeeded);
    void createIPCPipes();
    bool notifyServerStart(const CStringRef &serverBundleID);
    void destroyIPCPipes() noexcept;

    uint32_t m_eventClass;
    CStringRef m_startupParameters;
    CStringRef m_messagePipeName;
    CStringRef m_resultPipeName;
    // -1 means not opened; destroyIPCPipes leaves the name of such a pipe alone.
    int m_messagePipe = -1;
    int m_resultPipe = -1;
    tessik::CProcessStatusRef m_serverStatus;
};

CPipeBasedIPCClient::CPipeBasedIPCClient(const CStringRef &serverBundleID, uint32_t eventClass,
                                         const CStringRef &startupParameters, bool launchIfNeeded)
    : m_eventClass(eventClass), m_startupParameters(startupParameters) {
    // A FIFO that cannot be made is this process's failure, and says so.
    try {
        // The pipes come first because the startup document names them.
        createIPCPipes();
    } catch (...) {
        destroyIPCPipes();
        throw;
    }
    bool started = false;
    try {
        started = startUp(serverBundleID, launchIfNeeded);
    } catch (...) {
        // Whatever startUp threw is reported as the one failure below.
        started = false;
    }
    if (!started) {
        // Removing the pipes may change errno, which the exception is to carry.
        const int error = errno;
        destroyIPCPipes();
        errno = error;
        throwNoResponse("respond to message", kServerGone);
    }
}

CPipeBasedIPCClient::~CPipeBasedIPCClient() { destroyIPCPipes(); }

// False, or an exception, when the server cannot be reached or refuses.
bool CPipeBasedIPCClient::startUp(const CStringRef &serverBundleID, bool launchIfNeeded) {
    using tessik::ProcessUtilities::FindProcessWithBundleID;
    int pid = 0;
    bool running = FindProcessWithBundleID(serverBundleID, &pid);
    if (!running && launchIfNeeded) {
        if (tessik::ProcessUtilities::LaunchApplicationByBundleID(serverBundleID, nullptr) != noErr) {
            return false;
        }
        for (int pauses = 0; !(running = FindProcessWithBundleID(serverBundleID, &pid));) {
            // The 121st search in this loop that finds nothing gives up, after 120 pauses of one
            // second.
            if (++pauses > kLaunchPatienceSeconds) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    if (!running || !notifyServerStart(serverBundleID)) {
        return false;
    }
    // Made only after the server accepted; sendMessage uses it to stop waiting for a process that
    // is gone.
    m_serverStatus = new tessik::CProcessStatus(pid);
    return true;
}

void CPipeBasedIPCClient::createIPCPipes() {
    m_messagePipeName = tessik::internal::pipeNameFor(tessik::internal::kMessagePipeNameFormat, getpid());
    CfifoPipe::create(m_messagePipeName);
    // Stored before the second FIFO is made, so that a failure there still lets destroyIPCPipes
    // remove the first.
    m_messagePipe = CfifoPipe::open(m_messagePipeName);
    m_resultPipeName = tessik::internal::pipeNameFor(tessik::internal::kResultPipeNameFormat, getpid());
    CfifoPipe::create(m_resultPipeName);
    m_resultPipe = CfifoPipe::open(m_resultPipeName);
}

bool CPipeBasedIPCClient::notifyServerStart(const CStringRef &serverBundleID) {
    int pid = 0;
    if (!tessik::ProcessUtilities::FindProcessWithBundleID(serverBundleID, &pid)) {
        return false;
    }
    CStringRef text = CXMLService::NewDocumentHeaderStringRef();
    text->append(*CStringRef(tessik::CString::sprintf(
        "<pipeBasedIPC><%s %s= \"%d\" messagePipe= \"%s\" resultPipe= \"%s\"/> </pipeBasedIPC>", "pipes", "client-pid",
        int(getpid()), m_messagePipeName->getCharPtr(), m_resultPipeName->getCharPtr())));
    const CXMLServiceRef document(new CXMLService(text));
    const CXMLServiceRef wrapper(
        new CXMLService(CStringRef(tessik::CString::sprintf("<%s> </%s>", "startupParameters", "startupParameters"))));
    // The client's own XML goes inside startupParameters, which in turn goes beside the pipes
    // element under pipeBasedIPC.
    wrapper->getChildByName(tessik::CSTR("startupParameters"))
        ->addChild(CXMLServiceRef(new CXMLService(m_startupParameters)));
    document->getChildByName(tessik::CSTR("pipeBasedIPC"))->addChild(wrapper);
    const CStringRef answer =
        CMessagePipeString::Send(pid, m_eventClass, document->copyToCString(), kStartupTimeoutSeconds, nullptr);
    // An empty answer is a null string, which the comparison refuses.
    return answer->compare(*tessik::internal::s_serverBusy) != 0;
}

void CPipeBasedIPCClient::destroyIPCPipes() noexcept {
    // Runs before closePipes, which is handed the descriptors' addresses, since the test needs
    // their values.
    for (auto [fd, name] : {std::pair{m_messagePipe, &m_messagePipeName}, std::pair{m_resultPipe, &m_resultPipeName}}) {
        if (fd != -1) {
            CfifoPipe::unlink(*name);
        }
    }
    tessik::internal::closePipes({&m_messagePipe, &m_resultPipe});
}

void CPipeBasedIPCClient::sendMessage(void *buffer, unsigned long size) {
    // The limit also guards the answer array below, which has room for the status word and
    // kLargestMessageSize bytes.
    if (size > tessik::internal::kLargestMessageSize) {
        tessik::CParamException(CException::kParamError,
                                "CPipeBasedIPCClient does not support > 512 bytes, message was %d bytes", int(size))
            .Throw();
    }
    tessik::throwIfNull(buffer, "buffer");
    tessik::internal::writeAll(m_messagePipe, buffer, size);
    // The status word and, after kStatusHandled, the reply: the server writes
    // both at once, so one read mostly takes them.
    int32_t status = tessik::internal::kStatusFailed;
    char answer[sizeof status + tessik::internal::kLargestMessageSize];
    const unsigned long wanted = sizeof status + size;
    unsigned long got = tessik::internal::readSomeWhilePeerLives(m_resultPipe, answer, wanted, *m_serverStatus);
    // The first read may end inside the status word: with 2 bytes got, 2 more are fetched and got
    // becomes 4.
    if (got > 0 && (got >= sizeof status || tessik::internal::readWhilePeerLives(
                                                m_resultPipe, answer + got, sizeof status - got, *m_serverStatus))) {
        std::memcpy(&status, answer, sizeof status);
        got = std::max<unsigned long>(got, sizeof status);
    }
    if (status != tessik::internal::kStatusHandled) {
        throwNoResponse("respond to message",
                        status == tessik::internal::kStatusFailed ? kServerGone : "unknown reason");
    }
    char *reply = static_cast<char *>(buffer);
    // For a 100-byte message 104 bytes are wanted. If the first read took 60, the 56 after the
    // status are copied here and the other 44 are read straight into the caller's buffer behind
    // them.
    std::memcpy(reply, answer + sizeof status, got - sizeof status);
    if (got < wanted && !tessik::internal::readWhilePeerLives(m_resultPipe, reply + (got - sizeof status), wanted - got,
                                                              *m_serverStatus)) {
        // The caller's buffer may already hold part of the reply at this point.
        throwNoResponse("reply with param buffer", kServerGone);
    }
}

namespace tessik {

CInterProcessMessageClient *CInterProcessMessageClient::New(const CStringRef &serverBundleID, uint32_t eventClass,
                                                            const CStringRef &startupParameters, bool launchIfNeeded) {
    // Returns only once the server has accepted; a failure is an exception and not a null pointer.
    return new CPipeBasedIPCClient(serverBundleID, eventClass, startupParameters, launchIfNeeded);
}

CInterProcessMessageClient::~CInterProcessMessageClient() = default;

} // namespace tessik
