/*
 * Uploads one file over FTP, from taking the URL apart to the server's final answer. open only
 * changes the state; the first write, or close if nothing was written, logs in, opens the data
 * connection and starts STOR, after which the bytes go straight to the data connection. close ends
 * the transfer by closing that connection and reading the last reply. Failures are thrown inside
 * and caught in write and close, which keep the first one in m_error; once it is set, no more data
 * is sent. wakeUp ends a running wait through the descriptor and stops later calls through
 * m_woken.
 */
#include "platform/cf/internal/FTPWriteStream.h"

#include "platform/cf/CFFTPStream.h"
#include "platform/cf/internal/URLSyntax.h"

#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

namespace platform::cf::ftp {

namespace {

constexpr int kDefaultPort = 21;

// A part with its escapes replaced, or nothing when it cannot stand in a
// command: a malformed escape, or a CR, LF or zero byte.
std::optional<std::string> commandText(std::string_view part) {
    std::optional<std::string> text = unescapeBytes(part);
    // The length is given because the set holds a zero byte, at which a plain literal would end. A
    // CR or LF in the text would end the command line early.
    if (text && text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number at text[position], moving position past it; -1 for none or one
// above limit.
long numberAt(std::string_view text, size_t &position, long limit) {
    long value = -1;
    while (position < text.size() && isDigit(text[position])) {
        value = (value < 0 ? 0 : value * 10) + (text[position++] - '0');
        // Tested after each digit, so a long run of digits cannot overflow value: with limit
        // 65535, "70000" gives -1.
        if (value > limit) {
            return -1;
        }
    }
    return value;
}

// The port of a 229 reply: "(|||port|)", any delimiter in place of '|'.
int extendedPassivePort(std::string_view text) {
    const size_t open = text.find('(');
    // Leaves room for the three delimiters and at least one character after them, so the indexing
    // below stays in range.
    if (open == std::string_view::npos || open + 4 >= text.size()) {
        failWithErrno(EPROTO);
    }
    const char delimiter = text[open + 1];
    size_t position = open + 4;
    if (text[open + 2] != delimiter || text[open + 3] != delimiter) {
        failWithErrno(EPROTO);
    }
    const long port = numberAt(text, position, 65535);
    if (port <= 0 || position >= text.size() || text[position] != delimiter) {
        failWithErrno(EPROTO);
    }
    return int(port);
}

// The port of a 227 reply: six numbers h1,h2,h3,h4,p1,p2 after the code;
// the address they name is not used.
int passivePortOf(std::string_view text) {
    size_t position = 3;
    while (position < text.size() && !isDigit(text[position])) {
        ++position;
    }
    long numbers[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && (position >= text.size() || text[position++] != ',')) {
            failWithErrno(EPROTO);
        }
        numbers[i] = numberAt(text, position, 255);
        if (numbers[i] < 0) {
            failWithErrno(EPROTO);
        }
    }
    // If the last two numbers are 19 and 137, the port is 19 * 256 + 137 = 5001.
    const long port = numbers[4] * 256 + numbers[5];
    if (port == 0) {
        failWithErrno(EPROTO);
    }
    return int(port);
}

void expect(const Reply &reply, int code, int otherCode = 0) {
    if (reply.code != code && reply.code != otherCode) {
        failWithReply(reply.code);
    }
}

sockaddr_storage withPort(sockaddr_storage address, int port) {
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6 &>(address).sin6_port = htons(uint16_t(port));
    } else {
        reinterpret_cast<sockaddr_in &>(address).sin_port = htons(uint16_t(port));
    }
    return address;
}

} // namespace

std::optional<Target> targetOf(CFURLRef url) {
    const char *text = CFStringGetCStringPtr(CFURLGetString(url), kCFStringEncodingUTF8);
    const std::optional<URLParts> parts = text != nullptr ? parseURL(text) : std::nullopt;
    if (!parts || !parts->decomposable || !parts->scheme ||
        strcasecmp(std::string(parts->scheme->of(text)).c_str(), "ftp") != 0 || !parts->host ||
        parts->host->length == 0 || parts->path.length == 0) {
        return std::nullopt;
    }
    const std::optional<std::string> user = parts->user ? commandText(parts->user->of(text)) : "anonymous";
    const std::optional<std::string> password = parts->password ? commandText(parts->password->of(text)) : "";
    const std::optional<std::string> host = commandText(parts->host->of(text));
    const std::optional<std::string> path = commandText(parts->path.of(text));
    if (!user || !password || !host || !path) {
        return std::nullopt;
    }
    return Target{*user, *password, *host, parts->port >= 0 ? parts->port : kDefaultPort, *path};
}

FTPWriteStream::FTPWriteStream(Target target, int wakeUp) : m_target(std::move(target)), m_wakeUp(wakeUp) {}

FTPWriteStream::~FTPWriteStream() = default;

bool FTPWriteStream::open() {
    if (m_state != State::kMade) {
        return false;
    }
    m_state = State::kOpen;
    return true;
}

CFIndex FTPWriteStream::write(const UInt8 *bytes, CFIndex length) {
    try {
        if (m_state != State::kOpen) {
            // Thrown to the catch below, so a write before open or after close also becomes the
            // stream's error, unless one is kept already.
            failWithErrno(EBADF);
        }
        if (m_error.error != 0) {
            return -1;
        }
        checkAwake();
        if (!m_data) {
            startTransfer();
        }
        m_data->sendAll(std::string_view(reinterpret_cast<const char *>(bytes), size_t(length)));
        return length;
    } catch (const StreamFailure &failure) {
        keepFirst(failure);
        return -1;
    }
}

void FTPWriteStream::close() {
    if (m_state != State::kOpen) {
        return;
    }
    // Set before the work, so a second close does nothing even if this one fails.
    m_state = State::kClosed;
    try {
        if (m_error.error == 0) {
            checkAwake();
            if (!m_data) {
                // Nothing was written: STOR still has to run for the server to store an empty
                // file.
                startTransfer();
            }
            finishTransfer();
        }
    } catch (const StreamFailure &failure) {
        keepFirst(failure);
    }
    m_data.reset();
    // QUIT also follows a failed transfer, if the control connection was made; after a wake-up the
    // connection is dropped without it.
    if (m_control && !m_woken.load()) {
        try {
            m_control->send("QUIT");
        } catch (const StreamFailure &) {
            // The server's answer to QUIT changes nothing: the file is
            // stored or not by now.
        }
    }
    m_control.reset();
}

bool FTPWriteStream::setProperty(CFStringRef name, CFTypeRef) {
    return name != nullptr && CFStringCompare(name, kFTPStreamPropertyLegacyBehaviour, 0) == kCFCompareEqualTo;
}

void FTPWriteStream::wakeUp() {
    // The flag is set first, then the descriptor: a thread already past checkAwake is caught in
    // its next wait, and one that never waits finds the flag at its next call.
    m_woken.store(true);
    const uint64_t one = 1;
    // The counter cannot overflow from one write a call; a failed write
    // leaves the flag, which every later call reads.
    (void)!::write(m_wakeUp.get(), &one, sizeof one);
}

void FTPWriteStream::startTransfer() {
    m_control.emplace(Connection::toHost(m_target.host, m_target.port, m_wakeUp.get()));
    expect(m_control->readReply(), 220);
    Reply login = m_control->command("USER " + m_target.user);
    // 331 asks for a password; a server that answers USER with 230 has already logged the user in
    // and gets no PASS.
    if (login.code == 331) {
        login = m_control->command("PASS " + m_target.password);
    }
    expect(login, 230);
    expect(m_control->command("TYPE I"), 200);
    const int port = passivePort();
    // Connected before STOR is sent, and to the host the control connection reached, since only
    // the port is taken from the passive replies.
    m_data = Connection::toAddress(withPort(m_control->connection().peer(), port), m_wakeUp.get());
    expect(m_control->command("STOR " + m_target.path), 125, 150);
}

int FTPWriteStream::passivePort() {
    const Reply extended = m_control->command("EPSV");
    // Any other answer falls back to PASV, so a server that does not know EPSV can still be used.
    if (extended.code == 229) {
        return extendedPassivePort(extended.text);
    }
    const Reply passive = m_control->command("PASV");
    expect(passive, 227);
    return passivePortOf(passive.text);
}

void FTPWriteStream::finishTransfer() {
    // Closing the data connection marks the end of the file. The server's final reply comes after
    // that, so reading it first would run into the time-out.
    m_data.reset();
    expect(m_control->readReply(), 226, 250);
}

void FTPWriteStream::keepFirst(const StreamFailure &failure) {
    if (m_error.error == 0) {
        m_error = failure.error;
    }
}

void FTPWriteStream::checkAwake() const {
    if (m_woken.load()) {
        failWithErrno(ECANCELED);
    }
}

} // namespace platform::cf::ftp
