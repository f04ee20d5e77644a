// The test peer application (PeerProtocol.h): a message-pipe receiver and a
// pipe-channel server on the main thread's run loop, and a receiving thread
// that serves each accepted client.
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/ipc/CInterProcessMessageServer.h"
#include "tessik/ipc/CMessagePipeString.h"

#include "tests/peers/PeerProtocol.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tessik::CStringRef;

namespace {

// Shared by the control handler, the peer handler and the receiving thread, so both methods take
// the lock. Each event ends in a newline, which gives the "log" reply one event per line.
class CEventLog {
  public:
    void add(const std::string &line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text += line + "\n";
    }
    // Returns a copy made under the lock, so the caller can use it while other threads go on
    // adding lines.
    std::string text() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }

  private:
    std::mutex m_lock;
    std::string m_text;
};

// The text passes through as a C string, so it would end at an embedded null byte.
CStringRef utf8(const std::string &text) {
    return CStringRef(new tessik::CString(text.c_str(), kCFStringEncodingUTF8));
}

class CControlHandler : public CMessagePipeStringHandler {
  public:
    explicit CControlHandler(CEventLog &log) : m_log(log) {}
    CStringRef sendMessage(const CStringRef &request) override {
        // A null request counts as an empty one and is answered with the bare prefix "echo:".
        const std::string text = request.isNull() ? "" : request->getUTF8Ptr();
        return utf8(text == "log" ? m_log.text() : peers::kEchoPrefix + text);
    }

  private:
    CEventLog &m_log;
};

// Hands each accepted connection to the receiving thread.
class CConnections {
  public:
    void accepted() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_pending;
        m_changed.notify_one();
    }
    // The count, not the notification, carries the connection: one accepted before the wait starts
    // is still found, and two accepted in a row release two calls. The predicate also covers
    // spurious wakeups.
    void waitForOne() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_pending > 0; });
        --m_pending;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pending = 0;
};

class CPeerHandler : public tessik::CInterProcessMessageBaseHandler {
  public:
    CPeerHandler(CEventLog &log, CConnections &connections) : m_log(log), m_connections(connections) {}

    // Reads the settings from the attributes of the first child and restarts the request count for
    // the new client. Everything is stored before accepted() is called, whose mutex makes the
    // values visible to the receiving thread that it wakes.
    CStringRef handleStartup(const tessik::CXMLServiceRef &startupParameters, long clientPID) override {
        const tessik::CXMLServiceRef settings = startupParameters->getChildAtIndex(0);
        m_messageSize = uint32_t(settings->getAttributeValueAsLong(tessik::CSTR("messageSize"), 16));
        m_finishAfter = settings->getAttributeValueAsLong(tessik::CSTR("finishAfter"), 0);
        m_failAt = settings->getAttributeValueAsLong(tessik::CSTR("failAt"), 0);
        const CStringRef transform = settings->getAttributeValueAsString(tessik::CSTR("transform"), CStringRef());
        // Only the exact value "none" turns reversal off; a missing attribute or any other value
        // leaves it on.
        m_reverse = transform.isNull() || transform->compare(*tessik::CSTR("none")) != 0;
        const CStringRef answer = settings->getAttributeValueAsString(tessik::CSTR("answer"), tessik::CSTR("accepted"));
        m_requests = 0;
        m_log.add("startup " + std::to_string(clientPID));
        // An empty answer queues no connection, so the receiving thread does not start a receive
        // for that client.
        if (answer->getLength() > 0) {
            m_connections.accepted();
        }
        return answer;
    }
    bool isFinished() override { return m_finishAfter > 0 && m_requests >= m_finishAfter; }
    void endReceive() override { m_log.add("endReceive"); }
    // Counts and logs the request before anything can fail, so a refused request still appears in
    // the log and counts towards finishAfter. Counting starts at 1, which is why a failAt of 0
    // never matches. The reply is made in place: "abcd" becomes "dcba" in the same buffer.
    void handleMessage(void *buffer) override {
        const int request = ++m_requests;
        m_log.add("request " + std::to_string(request));
        char *bytes = static_cast<char *>(buffer);
        if (m_messageSize > 0 && bytes[0] == 'K') {
            kill(getpid(), SIGKILL);
        }
        if (request == m_failAt) {
            tessik::CParamException(tessik::CException::kParamError, "refused request %d", request).Throw();
        }
        if (m_reverse) {
            std::reverse(bytes, bytes + m_messageSize);
        }
    }

  private:
    CEventLog &m_log;
    CConnections &m_connections;
    int m_finishAfter = 0;
    int m_failAt = 0;
    bool m_reverse = true;
    std::atomic<int> m_requests{0};
};

} // namespace

int main() {
    CEventLog log;
    CConnections connections;
    const tessik::CSharedObjectRef<CMessagePipeString> control(
        new CMessagePipeString(peers::kPeerMessageType, new CControlHandler(log)));
    const tessik::CSharedObjectRef<tessik::CInterProcessMessageServer> server(
        tessik::CInterProcessMessageServer::New(peers::kPeerEventClass, new CPeerHandler(log, connections)));
    // Serves one connection at a time. A CException ends only that receive: it is logged and the
    // loop waits for the next client. The detached thread uses main's locals by reference, so it
    // depends on main staying in the run loop below.
    std::thread([&] {
        for (;;) {
            connections.waitForOne();
            try {
                server->beginMessageReceive();
                log.add("receive ended");
            } catch (const tessik::CException &e) {
                log.add(std::string("receive failed: ") + e.getMessage());
            }
        }
    }).detach();
    CFRunLoopRun();
    return 0;
}
