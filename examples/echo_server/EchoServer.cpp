// The echo server application: serves one client of the pipe channel under
// the event class 'Echo', answering each 64-byte request with its text in
// upper case, and quits when the client says "bye" or is gone.
#include "tessik/Tessik.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kEchoEventClass = 0x4563686f; // 'Echo'
constexpr uint32_t kMessageSize = 64;

class CEchoHandler : public tessik::CInterProcessMessageBaseHandler {
  public:
    CEchoHandler() { m_messageSize = kMessageSize; }

    tessik::CStringRef handleStartup(const tessik::CXMLServiceRef &startupParameters, long clientPID) override {
        const tessik::CStringRef greeting = startupParameters->getChildAtIndex(0)->getAttributeValueAsString(
            tessik::CSTR("greeting"), tessik::CSTR("(none)"));
        std::printf("echo server: client %ld connected, greeting \"%s\"\n", clientPID, greeting->getUTF8Ptr());
        std::fflush(stdout);
        m_connected = true;
        // The run returns once this startup has been answered.
        CFRunLoopStop(CFRunLoopGetCurrent());
        return tessik::CSTR("welcome");
    }
    void handleMessage(void *buffer) override {
        char *text = static_cast<char *>(buffer);
        text[kMessageSize - 1] = '\0';
        m_finished = std::strcmp(text, "bye") == 0;
        for (char *c = text; *c != '\0'; ++c) {
            *c = char(std::toupper(static_cast<unsigned char>(*c)));
        }
    }
    bool isFinished() override { return m_finished; }
    void endReceive() override {}

    bool connected() const { return m_connected; }

  private:
    bool m_finished = false;
    bool m_connected = false;
};

} // namespace

int main() {
    tessik::CSharedObjectRef<CEchoHandler> handler(new CEchoHandler);
    const tessik::CSharedObjectRef<tessik::CInterProcessMessageServer> server(tessik::CInterProcessMessageServer::New(
        kEchoEventClass, tessik::CInterProcessMessageBaseHandlerRef(handler.get())));
    // Take the startup message from the run loop, then serve the one client
    // on this same thread.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 120.0, false);
    if (!handler->connected()) {
        std::printf("echo server: no client came\n");
        return 1;
    }
    try {
        server->beginMessageReceive();
        std::printf("echo server: client said bye\n");
    } catch (const tessik::CException &e) {
        std::printf("echo server: connection ended: %s\n", e.getMessage());
    }
    return 0;
}
