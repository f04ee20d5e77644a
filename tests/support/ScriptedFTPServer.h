// An FTP server for tests and benchmarks, on 127.0.0.1 with ports the
// system picks, serving one session after another on a thread of its own.
//
// Its script sets the greeting (the whole text; empty: it stays silent) and
// the code it answers to USER, PASS, EPSV (not 229: the client must fall back
// to PASV), STOR (not 1xx: refused) and after the data (0: silent). Its 227
// reply announces 127.0.0.2 while it listens on 127.0.0.1 only, so a client
// that connects to the announced address fails. With holdData it reads no
// data until releaseData, from a small receive buffer, so that a client's
// writes soon wait. It records every command line and the bytes of the last
// STOR (only their count without keepBytes). A session ends when the client
// sends QUIT or closes; the destructor stops the server at once, silent or
// not.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessik::testing {

struct FTPServerScript {
    std::string greeting = "220-Scripted FTP server\r\n220 ready\r\n";
    int userReply = 331;
    int passReply = 230;
    int epsvReply = 229;
    int storReply = 150;
    int finalReply = 226;
    bool holdData = false;
    bool keepBytes = true;
};

class ScriptedFTPServer {
  public:
    using Script = FTPServerScript;

    explicit ScriptedFTPServer(Script script = Script()) : m_script(std::move(script)) {
        m_listener = listenOnLoopback(0);
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }
    ScriptedFTPServer(const ScriptedFTPServer &) = delete;
    ScriptedFTPServer &operator=(const ScriptedFTPServer &) = delete;
    ~ScriptedFTPServer() {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        const uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_listener);
        ::close(m_stop);
    }

    int port() const { return portOf(m_listener); }

    std::vector<std::string> commands() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_commands;
    }
    std::string stored() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_stored;
    }
    int64_t storedCount() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_storedCount;
    }
    void releaseData() {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    // Each waits, at most ten seconds, until count sessions have begun or
    // ended.
    bool waitForConnections(int count) { return waitUntil(m_sessionsBegun, count); }
    bool waitForSessions(int count) { return waitUntil(m_sessionsEnded, count); }

  private:
    bool waitUntil(const int &counter, int count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return counter >= count; });
    }

    static int listenOnLoopback(int receiveBuffer) {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener, 4);
        return listener;
    }
    static int portOf(int socket) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(address.sin_port);
    }

    // Waits until fd is readable; false once the server stops.
    bool readable(int fd) const {
        pollfd descriptors[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (poll(descriptors, 2, -1) < 0 && errno == EINTR) {
        }
        return descriptors[1].revents == 0;
    }
    // A connection, without the delay that holds a small reply back until the
    // previous one is acknowledged; -1 once the server stops.
    int acceptFrom(int listener) const {
        const int connection = readable(listener) ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        const int on = 1;
        if (connection >= 0) {
            setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        return connection;
    }

    void serve() {
        for (int control; (control = acceptFrom(m_listener)) >= 0;) {
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                ++m_sessionsBegun;
            }
            m_changed.notify_all();
            session(control);
            ::close(control);
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                ++m_sessionsEnded;
            }
            m_changed.notify_all();
        }
    }

    static void send(int fd, const std::string &text) {
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t step = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (step <= 0) {
                return;
            }
            sent += size_t(step);
        }
    }
    static void reply(int fd, int code, const char *text) { send(fd, std::to_string(code) + " " + text + "\r\n"); }

    // The next command line without CR LF; nothing once the client is gone.
    std::optional<std::string> readCommand(int control, std::string &pending) const {
        size_t end;
        while ((end = pending.find("\r\n")) == std::string::npos) {
            char bytes[4096];
            const ssize_t received = readable(control) ? ::recv(control, bytes, sizeof bytes, 0) : 0;
            if (received <= 0) {
                return std::nullopt;
            }
            pending.append(bytes, size_t(received));
        }
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return line;
    }

    void session(int control) {
        if (m_script.greeting.empty()) {
            readable(control);
            return;
        }
        send(control, m_script.greeting);
        std::string pending;
        int dataListener = -1;
        while (const std::optional<std::string> line = readCommand(control, pending)) {
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_commands.push_back(*line);
            }
            const std::string verb = line->substr(0, line->find(' '));
            if (verb == "QUIT") {
                reply(control, 221, "bye");
                break;
            } else if (verb == "USER") {
                reply(control, m_script.userReply, "user");
            } else if (verb == "PASS") {
                reply(control, m_script.passReply, "password");
            } else if (verb == "TYPE") {
                reply(control, 200, "type");
            } else if (verb == "PWD") {
                reply(control, 257, "\"/\"");
            } else if (verb == "EPSV" && m_script.epsvReply != 229) {
                reply(control, m_script.epsvReply, "no extended passive mode");
            } else if (verb == "EPSV" || verb == "PASV") {
                if (dataListener >= 0) {
                    ::close(dataListener);
                }
                dataListener = listenOnLoopback(m_script.holdData ? 4096 : 0);
                const int port = portOf(dataListener);
                char text[96];
                if (verb == "EPSV") {
                    std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%d|)\r\n", port);
                } else {
                    std::snprintf(text, sizeof text, "227 Entering Passive Mode (127,0,0,2,%d,%d)\r\n", port / 256,
                                  port % 256);
                }
                send(control, text);
            } else if (verb == "STOR") {
                if (m_script.storReply / 100 != 1 || dataListener < 0) {
                    reply(control, m_script.storReply, "refused");
                    continue;
                }
                reply(control, m_script.storReply, "send the data");
                const bool received = receiveData(dataListener);
                ::close(dataListener);
                dataListener = -1;
                if (!received || m_script.finalReply == 0) {
                    readable(control);
                    break;
                }
                reply(control, m_script.finalReply, "transfer done");
            } else {
                reply(control, 502, "not implemented");
            }
        }
        if (dataListener >= 0) {
            ::close(dataListener);
        }
    }

    // Takes the data connection and reads it to its end; false when the
    // server stops first.
    bool receiveData(int listener) {
        const int data = acceptFrom(listener);
        if (data < 0) {
            return false;
        }
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_stored.clear();
            m_storedCount = 0;
        }
        if (m_script.holdData) {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [&] { return m_released || m_stopping; });
        }
        std::vector<char> bytes(256 * 1024);
        ssize_t received;
        while (readable(data) && (received = ::recv(data, bytes.data(), bytes.size(), 0)) > 0) {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_storedCount += received;
            if (m_script.keepBytes) {
                m_stored.append(bytes.data(), size_t(received));
            }
        }
        ::close(data);
        const std::lock_guard<std::mutex> guard(m_lock);
        return !m_stopping;
    }

    const Script m_script;
    int m_listener;
    int m_stop;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_commands;
    std::string m_stored;
    int64_t m_storedCount = 0;
    int m_sessionsBegun = 0;
    int m_sessionsEnded = 0;
    bool m_released = false;
    bool m_stopping = false;
};

} // namespace tessik::testing
