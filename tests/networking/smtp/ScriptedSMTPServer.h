// A scripted SMTP server for the client's tests: it listens on 127.0.0.1
// (port 0) and serves one script per connection, in order, on its own
// thread, recording every byte each connection receives.
//
// A script is the greeting, then one reply per command: a command is one
// line up to CR LF, or, after a reply beginning "354", the message up to
// CR LF "." CR LF. A reply is sent as pieces split at '|', 20 ms apart, and
// a piece may be an action: kClose closes the connection, kSilence answers
// nothing more, kEndless sends a line that never ends, kStall reads nothing for a
// second.
// After its script the connection is read until the client closes it.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace smtptest {

inline constexpr char kClose[] = "<close>";
inline constexpr char kSilence[] = "<silence>";
inline constexpr char kEndless[] = "<endless>";
inline constexpr char kStall[] = "<stall>";

using Script = std::vector<std::string>;

class ScriptedSMTPServer {
  public:
    explicit ScriptedSMTPServer(std::vector<Script> scripts) : m_scripts(std::move(scripts)) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_transcripts.resize(m_scripts.size());
        m_thread = std::thread([this] { serveAll(); });
    }
    ScriptedSMTPServer(const ScriptedSMTPServer &) = delete;
    ScriptedSMTPServer &operator=(const ScriptedSMTPServer &) = delete;
    ~ScriptedSMTPServer() {
        finish();
        ::close(m_listener);
    }

    int port() const { return m_port; }

    // Waits until every script has been served; the bytes each connection received.
    const std::vector<std::string> &finish() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_transcripts;
    }

  private:
    static constexpr int kPatienceMs = 30000;

    static bool readable(int fd, int timeoutMs = kPatienceMs) {
        pollfd entry{fd, POLLIN, 0};
        return poll(&entry, 1, timeoutMs) > 0;
    }

    void serveAll() {
        for (size_t i = 0; i < m_scripts.size(); ++i) {
            if (!readable(m_listener)) {
                return;
            }
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            serve(connection, m_scripts[i], m_transcripts[i]);
            ::close(connection);
        }
    }

    // Reads into pending until it holds end; false when the client closed.
    static bool readUntil(int fd, const std::string &end, std::string &pending, std::string &transcript) {
        char block[65536];
        while (pending.find(end) == std::string::npos) {
            if (!readable(fd)) {
                return false;
            }
            const ssize_t count = recv(fd, block, sizeof block, 0);
            if (count <= 0) {
                return false;
            }
            pending.append(block, size_t(count));
            transcript.append(block, size_t(count));
        }
        pending.erase(0, pending.find(end) + end.size());
        return true;
    }

    // Sends one reply; false when it ended the conversation.
    static bool reply(int fd, const std::string &text) {
        size_t start = 0;
        for (;;) {
            const size_t bar = text.find('|', start);
            const std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (piece == kClose) {
                return false;
            }
            if (piece == kStall) {
                // Read nothing for longer than the client's shortened bound.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return reply(fd, kSilence);
            }
            if (piece == kSilence) {
                // Read until the client gives up.
                char block[65536];
                while (readable(fd) && recv(fd, block, sizeof block, 0) > 0) {
                }
                return false;
            }
            if (piece == kEndless) {
                const std::string flood(1024, 'x');
                for (int i = 0; i < 80 && ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) > 0; ++i) {
                }
                return reply(fd, kSilence);
            }
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) {
                return false;
            }
            if (bar == std::string::npos) {
                return true;
            }
            start = bar + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static void serve(int fd, const Script &script, std::string &transcript) {
        std::string pending;
        bool inData = false;
        for (size_t i = 0; i < script.size(); ++i) {
            if (i > 0 && !readUntil(fd, inData ? "\r\n.\r\n" : "\r\n", pending, transcript)) {
                return;
            }
            if (!reply(fd, script[i])) {
                return;
            }
            inData = script[i].rfind("354", 0) == 0;
        }
        readUntil(fd, std::string(1, '\0') + "never", pending, transcript);
    }

    std::vector<Script> m_scripts;
    std::vector<std::string> m_transcripts;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace smtptest
