// The helper program of the events tests (EventPeerProtocol.h).
#include "platform/cf/CFRunLoop.h"
#include "platform/toolbox/internal/AEDescriptor.h"
#include "platform/toolbox/internal/EventChannel.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/events/CAEString.h"

#include "tests/eventpeers/EventPeerProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tessik::CStringRef;

namespace {

// A reader on a pipe would not see the line while this process waits if it stayed in the output
// buffer, so each line is flushed.
void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Goes through c_str, so the text ends at the first zero byte.
CStringRef utf8(const std::string &text) {
    return CStringRef(new tessik::CString(text.c_str(), kCFStringEncodingUTF8));
}

// Answers a request with the prefix and its own text, except for three command words: "log"
// returns what was received, "throw" fails and "null" gives no string.
class CEchoHandler : public tessik::CAEStringHandler {
  public:
    CStringRef handleString(const CStringRef &request) override {
        const std::string text = request->getUTF8Ptr();
        // The command words return before the append below, so asking for the log does not alter
        // it.
        if (text == "log") {
            return utf8(m_log);
        }
        if (text == "throw") {
            tessik::CParamException(tessik::CException::kParamError, "refused on purpose").Throw();
        }
        if (text == "null") {
            // A null reference, which is different from a reference to an empty string.
            return CStringRef();
        }
        m_log += text + "\n";
        return utf8(eventpeers::kEchoPrefix + text);
    }

  private:
    // One line per echoed request in order of arrival: after "a" and "b" it holds "a\nb\n".
    std::string m_log;
};

// Callers keep the returned reference in a named local for as long as the responder is needed.
tessik::CSharedObjectRef<tessik::CAEString> installEcho(uint32_t eventClass) {
    return tessik::CSharedObjectRef<tessik::CAEString>(new tessik::CAEString(eventClass, new CEchoHandler));
}

// Both arguments are read as hexadecimal. The process first installs a responder for the same
// class itself, so the search runs while it is a possible match too.
int find(const char *signature, const char *eventClass) {
    const auto self = installEcho(uint32_t(std::strtoul(eventClass, nullptr, 16)));
    ProcessSerialNumber found{0, 0};
    if (tessik::CAEString::FindResponder(uint32_t(std::strtoul(eventClass, nullptr, 16)), &found,
                                         uint32_t(std::strtoul(signature, nullptr, 16)))) {
        say("found " + std::to_string(found.lowLongOfPSN));
    } else {
        say("none");
    }
    return 0;
}

// The structure starts zeroed and one byte is held back from the copy, so the path stays
// terminated; a longer path is cut off.
sockaddr_un addressOf(const char *path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// Builds a normal string event but writes it to the socket at path as a frame of its own, without
// the usual sending call. The outcome is the printed word: a timeout or a closed connection still
// returns 0.
int raw(const char *path) {
    AppleEvent event{typeNull, nullptr};
    AECreateAppleEvent(eventpeers::kEchoClass, tessik::CAEString::kStringEventID, nullptr, kAutoGenerateReturnID,
                       kAnyTransactionID, &event);
    tessik::CAEString::AddStringToEvent(&event, tessik::CSTR("intruder"));
    const auto body = platform::toolbox::flatten(*platform::toolbox::descriptorOf(&event));
    // The flattened body is used after this, so it must not depend on the event.
    AEDisposeDesc(&event);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_un address = addressOf(path);
    if (connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        say(std::string("connect failed: ") + std::strerror(errno));
        return 1;
    }
    namespace events = platform::toolbox::events;
    // One deadline serves both the write and the read, so together they get 10 seconds, not 10
    // each.
    const auto deadline = events::deadlineAfter(10.0);
    events::writeFrame(connection, events::kWantsReply, *body, deadline);
    UInt32 flags = 0;
    std::vector<UInt8> reply;
    const OSStatus status = events::readFrame(connection, deadline, flags, reply);
    say(status == noErr ? "answered" : status == errAETimeout ? "timeout" : "closed");
    close(connection);
    return 0;
}

// Takes the place of a responder at path: accepts one connection, reads what arrives, sends
// nothing back and prints the byte count.
int impostor(const char *path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    if (bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
        say(std::string("listen failed: ") + std::strerror(errno));
        return 1;
    }
    // Printed after listen has succeeded, so whoever waits for this line can connect at once.
    say("listening");
    pollfd waiting{listener, POLLIN, 0};
    // Waits at most 30 seconds; a timeout (0) and an error (-1) both end here.
    if (poll(&waiting, 1, 30000) != 1) {
        say("no connection");
        return 1;
    }
    const int connection = accept(listener, nullptr, nullptr);
    size_t received = 0;
    pollfd reading{connection, POLLIN, 0};
    char buffer[4096];
    ssize_t got = 0;
    // Ends when the sender closes, when a read fails or after 5 seconds of silence, and keeps the
    // count reached so far.
    while (poll(&reading, 1, 5000) == 1 && (got = read(connection, buffer, sizeof buffer)) > 0) {
        received += size_t(got);
    }
    say("received " + std::to_string(received));
    // Closing a socket does not remove its file, and a later bind to the same path would fail
    // while the file exists.
    unlink(path);
    return 0;
}

} // namespace

// A mode with the wrong number of arguments falls through to the unknown mode line and returns 2;
// failures within a mode return 1.
int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "echo";
    try {
        if (mode == "echo") {
            // The name keeps the responder alive while the run loop runs; an unnamed temporary
            // would be destroyed at the end of this statement.
            const auto echo = installEcho(eventpeers::kEchoClass);
            CFRunLoopRun();
            return 0;
        }
        if (mode == "silent") {
            const auto echo = installEcho(eventpeers::kEchoClass);
            // The responder is installed but no run loop runs, so requests go unanswered. pause
            // returns after a handled signal, hence the loop.
            for (;;) {
                pause();
            }
        }
        if (mode == "find" && argc == 4) {
            return find(argv[2], argv[3]);
        }
        if (mode == "raw" && argc == 3) {
            return raw(argv[2]);
        }
        if (mode == "impostor" && argc == 3) {
            return impostor(argv[2]);
        }
    } catch (const tessik::CException &e) {
        say(std::string("failed: ") + e.getMessage());
        return 1;
    }
    say("unknown mode " + mode);
    return 2;
}
