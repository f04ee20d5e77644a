// The FTP stream's connections: TCP sockets whose every wait is bounded by
// the stream's time-outs (FTPTimeouts.h) and also ends when the stream's
// wake-up descriptor becomes readable, and the control connection that
// sends commands and reads whole replies.
//
// Failures are thrown as StreamFailure, the error the stream then reports:
// an errno in the POSIX domain (ETIMEDOUT for a wait that ran out, ECANCELED
// for a wake-up, ECONNRESET for a peer that closed before a reply ended,
// EPROTO for a reply that is no FTP reply, EMSGSIZE for one longer than
// 64 KiB, ENXIO for a host name that does not resolve), or a reply code in
// the FTP domain. Sends pass MSG_NOSIGNAL.
#pragma once

#include "platform/cf/CFStream.h"
#include "platform/internal/Descriptors.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace platform::cf::ftp {

struct StreamFailure {
    CFStreamError error;
};

[[noreturn]] void failWithErrno(int error);
[[noreturn]] void failWithReply(int code);

class Connection {
  public:
    // Connects to one of the host's addresses, waiting at most the connect
    // time-out for each.
    static std::unique_ptr<Connection> toHost(const std::string &host, int port, int wakeUp);
    static std::unique_ptr<Connection> toAddress(const sockaddr_storage &address, int wakeUp);

    // Takes the socket over.
    Connection(int socket, int wakeUp) : m_socket(socket), m_wakeUp(wakeUp) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void sendAll(std::string_view bytes);
    // Some bytes, at most size; 0 once the peer has closed.
    size_t receive(char *buffer, size_t size);
    // The address of the peer, with port.
    sockaddr_storage peer() const;

  private:
    void connectTo(const sockaddr_storage &address);
    // Waits until the socket is ready for events.
    void wait(short events, int milliseconds) const;

    const platform::ScopedDescriptor m_socket;
    const int m_wakeUp;
};

struct Reply {
    int code;
    // Every line, each ended by '\n'.
    std::string text;
};

class ControlConnection {
  public:
    explicit ControlConnection(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

    // Sends the line with CR LF.
    void send(std::string_view line);
    Reply command(std::string_view line);
    // The next reply, multi-line ones whole.
    Reply readReply();
    const Connection &connection() const { return *m_connection; }

  private:
    // The next line without its end; at most limit bytes with its end.
    std::string readLine(size_t limit);

    std::unique_ptr<Connection> m_connection;
    std::string m_pending;
};

} // namespace platform::cf::ftp
