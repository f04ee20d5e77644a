/*
 * Serves one client process at a time over a pair of FIFOs that the client made. A startup
 * document arrives on the run loop through CMessagePipeString and CipcHandler; startupEvent claims
 * the server through m_busy, and acceptClient checks the document, opens the FIFOs and asks the
 * application's handler for the answer. The application then calls beginMessageReceive on its own
 * thread, which loops reading a request, handling it and writing status and reply. A refused
 * startup and the end of a served connection both go through endConnection, which makes the server
 * claimable again.
 */
#include "tessik/ipc/CInterProcessMessageServer.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/ipc/CMessagePipeString.h"
#include "tessik/ipc/CfifoPipe.h"
#include "tessik/ipc/internal/PipeChannel.h"
#include "tessik/process/CProcessStatus.h"
#include "tessik/xml/CXMLService.h"

#include <climits>
#include <cstring>

using tessik::CException;
using tessik::CInterProcessMessageBaseHandlerRef;
using tessik::CStringRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;

namespace {

[[noreturn]] void throwMalformedStartup(const char *reason) {
    tessik::CParamException(CException::kParamError, "malformed startup document: %s", reason).Throw();
}

// The element's child of that name, or null; a null element is the
// null-reference error.
CXMLServiceRef childOf(const CXMLServiceRef &element, const char *name) {
    return element->getChildByName(tessik::CSTR(name));
}

// Checked when the server is made and again for each connection, because writeReply copies this
// many bytes into an array of fixed size.
void throwIfTooLarge(uint32_t messageSize) {
    if (messageSize > tessik::internal::kLargestMessageSize) {
        tessik::CParamException(CException::kParamError,
                                "CPipeBasedIPCServer does not support > 512 bytes, message size was %d bytes",
                                int(messageSize))
            .Throw();
    }
}

} // namespace

class CPipeBasedIPCServer : public tessik::CInterProcessMessageServer {
  public:
    // Forwards the receiver's text to the server. The pointer back is plain, not counted: the
    // server holds the receiver, which holds this handler, so a counted reference would close a
    // cycle and keep all three alive.
    class CipcHandler : public CMessagePipeStringHandler {
      public:
        explicit CipcHandler(CPipeBasedIPCServer *server) : m_server(server) {}
        CStringRef sendMessage(const CStringRef &text) override { return m_server->startupEvent(text); }

      private:
        CPipeBasedIPCServer *m_server;
    };

    CPipeBasedIPCServer(uint32_t eventClass, CInterProcessMessageBaseHandlerRef handler);
    CPipeBasedIPCServer(const CPipeBasedIPCServer &) = delete;
    CPipeBasedIPCServer &operator=(const CPipeBasedIPCServer &) = delete;
    ~CPipeBasedIPCServer() override;

    CStringRef startupEvent(const CStringRef &text);
    void beginMessageReceive() override;
    void closeIPCPipes() noexcept;

  private:
    CStringRef acceptClient(const CStringRef &text);
    int openClientPipe(const CXMLServiceRef &pipes, const char *attribute, const char *format, int clientPid,
                       CStringRef &name);
    void serveRequests(bool &clientGone);
    void writeStatus(int32_t status) const;
    void writeReply(const void *reply, uint32_t size) const;
    void endConnection() noexcept;

    tessik::CSharedObjectRef<CMessagePipeString> m_messagePipeString;
    tessik::CProcessStatusRef m_clientStatus;
    CStringRef m_messagePipeName;
    CStringRef m_resultPipeName;
    // -1 means no open FIFO. The run-loop thread sets both descriptors during startup and the
    // receiving thread uses them afterwards; while m_busy is 1 a further startup is turned away
    // before it can touch them.
    int m_messagePipe = -1;
    int m_resultPipe = -1;
};

// The receiver gets this pointer before construction ends. That works because requests come from a
// timer on the constructing thread's run loop, which cannot fire until that thread runs the loop
// again.
CPipeBasedIPCServer::CPipeBasedIPCServer(uint32_t eventClass, CInterProcessMessageBaseHandlerRef handler)
    : CInterProcessMessageServer(std::move(handler)),
      m_messagePipeString(new CMessagePipeString(eventClass, new CipcHandler(this))) {}

CPipeBasedIPCServer::~CPipeBasedIPCServer() { closeIPCPipes(); }

CStringRef CPipeBasedIPCServer::startupEvent(const CStringRef &text) {
    // Test and claim are one atomic step. The busy answer leaves before the try block, so turning
    // away a second client never reaches endConnection, which would cut off the connected one.
    if (m_busy.exchange(1) != 0) {
        return tessik::internal::s_serverBusy;
    }
    try {
        return acceptClient(text);
    } catch (...) {
        // Undoes whatever acceptClient had got to, such as a first FIFO opened before the second
        // failed. The rethrown exception ends in CMessagePipeString::answer, which sends the
        // handler-failed text to the client.
        endConnection();
        throw;
    }
}

CStringRef CPipeBasedIPCServer::acceptClient(const CStringRef &text) {
    const CXMLServiceRef document(new CXMLService(text));
    const CXMLServiceRef channel = childOf(document, "pipeBasedIPC");
    const CXMLServiceRef pipes = childOf(channel, "pipes");
    // The default of 0 lets a missing attribute fail the same test as a zero or negative one.
    const int32_t clientPid = pipes->getAttributeValueAsLong(tessik::CSTR("client-pid"), 0);
    if (clientPid <= 0) {
        throwMalformedStartup("no client-pid above 0");
    }
    m_clientStatus = new tessik::CProcessStatus(clientPid);
    m_messagePipe =
        openClientPipe(pipes, "messagePipe", tessik::internal::kMessagePipeNameFormat, clientPid, m_messagePipeName);
    m_resultPipe =
        openClientPipe(pipes, "resultPipe", tessik::internal::kResultPipeNameFormat, clientPid, m_resultPipeName);
    const CXMLServiceRef startupParameters = childOf(channel, "startupParameters");
    // Needs its own test: a missing "pipeBasedIPC" or "pipes" fails at the next use of the null
    // element, but this one would be handed to the application's handler as null.
    if (startupParameters.isNull()) {
        throwMalformedStartup("no startupParameters");
    }
    const CStringRef answer = m_handler->handleStartup(startupParameters, clientPid);
    // The client takes an empty or busy answer as a refusal. Accepting one here would leave the
    // server held for a client that has already given up.
    if (answer.isNull() || answer->getLength() == 0 || answer->compare(*tessik::internal::s_serverBusy) == 0) {
        tessik::CParamException(CException::kParamError, "handleStartup gave no answer a client can accept").Throw();
    }
    return answer;
}

// Opens the FIFO the attribute names, which must be the client's own.
int CPipeBasedIPCServer::openClientPipe(const CXMLServiceRef &pipes, const char *attribute, const char *format,
                                        int clientPid, CStringRef &name) {
    name = pipes->getAttributeValueAsString(tessik::CSTR(attribute), CStringRef());
    // The path must equal the one built from client-pid, so client-pid 412 can name only the FIFOs
    // ending in -412.
    if (name.isNull() || name->compare(*tessik::internal::pipeNameFor(format, clientPid)) != 0) {
        throwMalformedStartup("FIFO paths that are not the client's");
    }
    return CfifoPipe::open(name);
}

void CPipeBasedIPCServer::beginMessageReceive() {
    if (m_messagePipe == -1 || m_resultPipe == -1 || m_clientStatus.isNull()) {
        tessik::CParamException(CException::kParamError, "beginMessageReceive called with no client connected").Throw();
    }
    bool clientGone = false;
    try {
        serveRequests(clientGone);
    } catch (...) {
        // A living client is still waiting for a status word, so it is told of the failure. This
        // must come before endConnection, which closes the result pipe.
        if (!clientGone) {
            try {
                writeStatus(tessik::internal::kStatusFailed);
            } catch (const CException &) {
                // The client is told nothing more; the original failure goes on.
            }
        }
        endConnection();
        throw;
    }
    endConnection();
}

void CPipeBasedIPCServer::serveRequests(bool &clientGone) {
    // Read once, so the buffer, the reads and the replies of a connection agree on one size.
    const uint32_t size = m_handler->m_messageSize;
    throwIfTooLarge(size);
    tessik::CBufferRef buffer(new tessik::CBuffer(int(size), false));
    for (;;) {
        if (!tessik::internal::readWhilePeerLives(m_messagePipe, buffer->getModifiablePtr(), size, *m_clientStatus)) {
            m_handler->endReceive();
            clientGone = true;
            CException gone(CException::kPeerError);
            gone.concatMessage("IPC Client did not send to message");
            gone.Throw();
        }
        // The handler turns the request into the reply in place; bytes it leaves alone go back to
        // the client as they came.
        m_handler->handleMessage(buffer->getModifiablePtr());
        writeReply(buffer->getBufferPtr(), size);
        // Asked only after the reply is written, so the request that finishes the handler is still
        // answered.
        if (m_handler->isFinished()) {
            m_handler->endReceive();
            return;
        }
    }
}

void CPipeBasedIPCServer::writeStatus(int32_t status) const {
    CfifoPipe::write(m_resultPipe, &status, sizeof status, -1.0, true);
}

// The status and the reply in one write, which the pipe keeps whole.
void CPipeBasedIPCServer::writeReply(const void *reply, uint32_t size) const {
    constexpr int32_t status = tessik::internal::kStatusHandled;
    char answer[sizeof status + tessik::internal::kLargestMessageSize];
    static_assert(sizeof answer <= PIPE_BUF);
    std::memcpy(answer, &status, sizeof status);
    std::memcpy(answer + sizeof status, reply, size);
    // Sends only the used part of the array: a 100-byte message makes 104 bytes, the status word
    // and then the reply, which is what the client reads.
    tessik::internal::writeAll(m_resultPipe, answer, sizeof status + size);
}

// Back to free: no client, no descriptors, not busy.
void CPipeBasedIPCServer::endConnection() noexcept {
    m_clientStatus = nullptr;
    closeIPCPipes();
    // Must come last. Once this is 0 the run-loop thread may accept another client and store new
    // descriptors, which a later close would shut.
    m_busy.store(0);
}

void CPipeBasedIPCServer::closeIPCPipes() noexcept { tessik::internal::closePipes({&m_messagePipe, &m_resultPipe}); }

namespace tessik {

CInterProcessMessageServer *CInterProcessMessageServer::New(uint32_t eventClass,
                                                            const CInterProcessMessageBaseHandlerRef &handler) {
    // The null test precedes the size test, which reads through the handler. Both precede
    // construction, so a refused handler leaves no receiver FIFOs behind.
    throwIfNull(handler.get(), "handler");
    throwIfTooLarge(handler->m_messageSize);
    return new CPipeBasedIPCServer(eventClass, handler);
}

CInterProcessMessageServer::CInterProcessMessageServer(CInterProcessMessageBaseHandlerRef handler)
    : m_handler(std::move(handler)) {}

CInterProcessMessageServer::~CInterProcessMessageServer() = default;

} // namespace tessik
