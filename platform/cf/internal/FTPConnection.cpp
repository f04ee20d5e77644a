/*
 * Opens TCP sockets for the FTP stream and exchanges commands and replies over them. The sockets
 * are non-blocking: an operation is tried first, and only when it cannot finish at once does it go
 * through wait, which polls the socket together with the wake-up descriptor and throws on a
 * time-out or a wake-up. ControlConnection builds on this, cutting the received bytes into lines
 * and gathering lines into replies, while bytes that arrived early stay in m_pending.
 */
#include "platform/cf/internal/FTPConnection.h"

#include "platform/cf/CFFTPStream.h"
#include "platform/cf/internal/FTPTimeouts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>

namespace platform::cf::ftp {

namespace {

constexpr size_t kReplyLimit = 64 * 1024;
constexpr size_t kReceiveSize = 4096;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a reply's first line, or -1.
int replyCode(std::string_view line) {
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !isDigit(line[1]) || !isDigit(line[2])) {
        return -1;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

struct AddressList {
    ~AddressList() {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
    addrinfo *first = nullptr;
};

} // namespace

void failWithErrno(int error) { throw StreamFailure{CFStreamError{kCFStreamErrorDomainPOSIX, error}}; }

void failWithReply(int code) { throw StreamFailure{CFStreamError{kCFStreamErrorDomainFTP, code}}; }

std::unique_ptr<Connection> Connection::toHost(const std::string &host, int port, int wakeUp) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
    if (status != 0) {
        failWithErrno(status == EAI_SYSTEM ? errno : ENXIO);
    }
    // Reported only if the list holds no address; otherwise the failure of the last address
    // replaces it.
    StreamFailure last{CFStreamError{kCFStreamErrorDomainPOSIX, ENXIO}};
    for (const addrinfo *address = addresses.first; address != nullptr; address = address->ai_next) {
        sockaddr_storage storage{};
        std::memcpy(&storage, address->ai_addr, address->ai_addrlen);
        try {
            return toAddress(storage, wakeUp);
        } catch (const StreamFailure &failure) {
            // A wake-up ends the whole attempt; other failures, a time-out included, move on to
            // the next address.
            if (failure.error.error == ECANCELED) {
                throw;
            }
            last = failure;
        }
    }
    throw last;
}

std::unique_ptr<Connection> Connection::toAddress(const sockaddr_storage &address, int wakeUp) {
    const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        failWithErrno(errno);
    }
    // The Connection takes the socket before connecting starts, so a throw from connectTo does not
    // leave the socket without an owner.
    auto connection = std::make_unique<Connection>(socket, wakeUp);
    connection->connectTo(address);
    return connection;
}

void Connection::connectTo(const sockaddr_storage &address) {
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (connect(m_socket.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        return;
    }
    // An interrupted connect carries on in the background just as with EINPROGRESS, so both cases
    // wait for its result instead of calling connect again.
    if (errno != EINPROGRESS && errno != EINTR) {
        failWithErrno(errno);
    }
    wait(POLLOUT, timeouts().connectMilliseconds);
    // Being writable only says that the attempt has ended; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) {
        failWithErrno(errno);
    }
    if (error != 0) {
        failWithErrno(error);
    }
}

void Connection::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            // send may take only part of the bytes, and the loop goes on with the rest. Each wait
            // starts a fresh time-out, so a slow but moving transfer has no limit as a whole.
            bytes.remove_prefix(size_t(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait(POLLOUT, timeouts().waitMilliseconds);
        } else if (errno != EINTR) {
            failWithErrno(errno);
        }
    }
}

size_t Connection::receive(char *buffer, size_t size) {
    for (;;) {
        const ssize_t received = ::recv(m_socket.get(), buffer, size, 0);
        if (received >= 0) {
            return size_t(received);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait(POLLIN, timeouts().waitMilliseconds);
        } else if (errno != EINTR) {
            failWithErrno(errno);
        }
    }
}

sockaddr_storage Connection::peer() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(m_socket.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        failWithErrno(errno);
    }
    return address;
}

void Connection::wait(short events, int milliseconds) const {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so interruptions by signals do not lengthen the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd descriptors[2] = {{m_socket.get(), events, 0}, {m_wakeUp, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative time-out would make poll wait without end, hence the floor of 0.
        const int ready = poll(descriptors, 2, int(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            failWithErrno(errno);
        }
        // Checked before the socket, so a wake-up wins even when the socket is ready. Nothing here
        // reads the descriptor, so once readable it ends later waits too.
        if (descriptors[1].revents != 0) {
            failWithErrno(ECANCELED);
        }
        if (ready == 0) {
            failWithErrno(ETIMEDOUT);
        }
        // Ready, or an error or hang-up, which the next call reports.
        return;
    }
}

void ControlConnection::send(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    m_connection->sendAll(bytes);
}

Reply ControlConnection::command(std::string_view line) {
    send(line);
    return readReply();
}

Reply ControlConnection::readReply() {
    Reply reply{-1, {}};
    for (;;) {
        // readLine counts the line end within its limit, so the text never grows past kReplyLimit
        // and the subtraction cannot wrap.
        const std::string line = readLine(kReplyLimit - reply.text.size());
        reply.text += line;
        reply.text += '\n';
        const int code = replyCode(line);
        if (reply.code < 0) {
            if (code < 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
                failWithErrno(EPROTO);
            }
            reply.code = code;
            if (line.size() == 3 || line[3] == ' ') {
                return reply;
            }
        } else if (code == reply.code && (line.size() == 3 || line[3] == ' ')) {
            // A multi-line reply ends at a line with the first line's code followed by a space or
            // nothing: "220-Hello", "more", "220 Ready" make one reply of three lines.
            return reply;
        }
    }
}

std::string ControlConnection::readLine(size_t limit) {
    size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos || end >= limit) {
        if (m_pending.size() >= limit) {
            failWithErrno(EMSGSIZE);
        }
        char bytes[kReceiveSize];
        const size_t received = m_connection->receive(bytes, sizeof bytes);
        if (received == 0) {
            failWithErrno(ECONNRESET);
        }
        m_pending.append(bytes, received);
    }
    std::string line = m_pending.substr(0, end > 0 && m_pending[end - 1] == '\r' ? end - 1 : end);
    // Bytes after the line stay for the next call, as one receive can bring several lines.
    m_pending.erase(0, end + 1);
    return line;
}

} // namespace platform::cf::ftp
