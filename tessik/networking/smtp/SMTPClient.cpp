/*
 * Runs the SMTP dialogue over a non-blocking TCP socket, with poll setting the time limit of each
 * wait. Send connects if needed and hands over to converse, which issues each command through msg;
 * msg writes the line and reads the answer with wait_for_status before the next command goes out.
 * For the message text, sendData lends Mail::streamTo a line buffer, and the lines come back
 * through send. m_status ties the steps together: negative means not connected, otherwise it holds
 * the last reply code read, and a value still at 220 makes converse greet with HELO first.
 */
#include "tessik/networking/smtp/SMTPClient.h"

#include "platform/cf/CFPreferences.h"
#include "platform/internal/ScopedRef.h"
#include "platform/toolbox/InternetConfig.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/smtp/Mail.h"
#include "tessik/networking/smtp/internal/EightBitText.h"
#include "tessik/networking/smtp/internal/SMTPHelpers.h"
#include "tessik/networking/smtp/internal/SMTPTimeouts.h"
#include "tessik/process/ProcessUtilities.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tessik {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ScopedRef;

constexpr char kPreferenceDomain[] = "org.tessik.Transcoder";
constexpr OSType kInternetConfigCreator = 0x77627274; // 'wbrt'
constexpr size_t kReadSize = 512;
constexpr size_t kCommandArea = 512;
// Two less than kCommandArea, which leaves room for CR LF.
constexpr int kLongestCommand = 510;
constexpr size_t kLongestIncompleteReply = 64 * 1024;
constexpr unsigned long kLineSize = 998;

// Bounds in milliseconds, shared by all clients and loaded when a wait begins, so a change reaches
// the next wait but not one already running.
std::atomic<long long> g_connectBound{30000};
std::atomic<long long> g_transferBound{60000};

// Waits until the descriptor is ready for events, at most the bound; false
// with errno set when it is not (ETIMEDOUT when the bound ran out).
bool waitFor(int descriptor, short events, std::chrono::milliseconds bound) {
    // The deadline is fixed once so that signals cannot stretch the wait: a 60000 ms bound
    // interrupted after 20000 ms polls again for about 40000.
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{descriptor, events, 0};
        // A negative timeout would make poll wait without limit, so a passed deadline becomes 0,
        // which still checks the descriptor once.
        const int ready = poll(&entry, 1, int(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

std::chrono::milliseconds transferBound() { return std::chrono::milliseconds(g_transferBound.load()); }

// Connects the non-blocking socket within the connect bound.
bool connectWithin(int socket, const sockaddr_in &address) {
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        return true;
    }
    // A connect that is in progress or interrupted by a signal goes on in the kernel, so both
    // cases wait for the socket to become writable.
    if (errno != EINPROGRESS && errno != EINTR) {
        return false;
    }
    if (!waitFor(socket, POLLOUT, std::chrono::milliseconds(g_connectBound.load()))) {
        return false;
    }
    // Writability only says that the attempt has ended. SO_ERROR tells how, and its value goes
    // into errno for connect to hand on.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return false;
    }
    errno = error;
    return error == 0;
}

// The result is ignored because corking affects only how bytes are grouped into segments, not
// which bytes are sent.
void setCorked(int socket, bool corked) {
    const int value = corked ? 1 : 0;
    setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// The code at the start of a reply line, as atoi reads it; a line that
// begins with no number, or with a negative one, reads 0.
int codeOf(const char *line) {
    // "250-ok" reads 250 and "-5" reads 0. Values above INT_MAX are capped, since m_status is an
    // int and a wrapped negative one would mean not connected.
    const long code = std::strtol(line, nullptr, 10);
    return code < 0 ? 0 : int(std::min<long>(code, INT_MAX));
}

bool endsWithLineBreak(const std::string &text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

// The result of a command step: 0 to go on, -1 for a failure or a reply
// without a number, else the refusing code.
int stepResult(int code) {
    // codeOf gives 0 for a line without a number; passed on unchanged, it would look like success
    // to converse.
    if (code <= 0) {
        return -1;
    }
    return internal::isOK(code) ? 0 : code;
}

// A text preference of the user in the transcoding application's domain.
CStringRef preferenceString(const char *key, const CStringRef &user) {
    const ScopedRef<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    const ScopedRef<CFStringRef> domain(CFStringCreateWithCString(nullptr, kPreferenceDomain, kCFStringEncodingUTF8));
    const ScopedRef<CFPropertyListRef> value(
        CFPreferencesCopyValue(name.get(), domain.get(), user->getStringRef(), kCFPreferencesAnyHost));
    // A preference can be any property list type, so only a CFString may be cast below. The null
    // test comes first because CFGetTypeID needs an object.
    if (value.get() == nullptr || CFGetTypeID(value.get()) != CFStringGetTypeID()) {
        return CStringRef();
    }
    return CStringRef(new CString(static_cast<CFStringRef>(value.get())));
}

// An Internet preference: a length byte, then the text, cut to what came.
CStringRef internetPreference(ICInstance instance, const char *key) {
    unsigned char name[256];
    const size_t length = std::min<size_t>(std::strlen(key), 255);
    // The key goes out as a Pascal string: "Email" becomes the byte 5 and five characters, with no
    // terminator.
    name[0] = static_cast<unsigned char>(length);
    std::memcpy(name + 1, key, length);
    unsigned char area[255];
    long size = sizeof area;
    ICAttr attributes = 0;
    if (ICGetPref(instance, name, &attributes, area, &size) != noErr || size < 1) {
        return CStringRef();
    }
    // The length byte may claim more than arrived: with size 6 and a length byte of 9, five
    // characters are taken. The size test above keeps the subtraction from going below zero.
    const size_t count = std::min<size_t>(area[0], size_t(size - 1));
    return internal::stringFromEightBitText(std::string_view(reinterpret_cast<const char *>(area + 1), count));
}

void checkPort(int port) {
    if (port < 0 || port > 65535) {
        internal::throwFailure<CParamException>(kinds::kParam, "SMTP port outside 0 to 65535: %d", port);
    }
}

} // namespace

namespace internal {

SMTPTimeouts smtpTimeouts() {
    return {std::chrono::milliseconds(g_connectBound.load()), std::chrono::milliseconds(g_transferBound.load())};
}

// The two stores are separate, so a thread reading at the same moment can see one new and one old
// bound.
void setSMTPTimeouts(SMTPTimeouts timeouts) {
    g_connectBound.store(timeouts.connect.count());
    g_transferBound.store(timeouts.transfer.count());
}

} // namespace internal

void SMTPClient::getInternetSettings(CStringRef &server, CStringRef &address) {
    // Cleared first so that each early return leaves both outputs null.
    server = nullptr;
    address = nullptr;
    const CStringRef user = ProcessUtilities::GetConsoleUserName();
    if (user.get() == nullptr) {
        return;
    }
    address = preferenceString("SendEmailTo", user);
    server = preferenceString("OutgoingMailServer", user);
    // One value found is enough to skip the Internet preferences; the other output then stays
    // null.
    if (address.get() != nullptr || server.get() != nullptr) {
        return;
    }
    ICInstance instance = nullptr;
    if (ICStart(&instance, kInternetConfigCreator) != noErr) {
        return;
    }
    server = internetPreference(instance, "SMTPHost");
    address = internetPreference(instance, "Email");
    ICStop(instance);
}

// The port is checked before any preference is read. The address found is dropped, and m_host
// stays null when no server is set, which makes connect throw.
SMTPClient::SMTPClient(int port) : m_port(port), m_socket(-1), m_status(-2) {
    checkPort(port);
    CStringRef address;
    getInternetSettings(m_host, address);
}

SMTPClient::SMTPClient(const CStringRef &host, int port) : m_host(host), m_port(port), m_socket(-1), m_status(-2) {
    checkPort(port);
}

SMTPClient::~SMTPClient() { close(); }

int SMTPClient::connect() {
    // A socket left open by a failed name lookup is used again here; close sets m_socket to -1, so
    // a new one is made after it.
    if (m_socket == -1) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (m_socket < 0) {
        return -1;
    }
    if (m_host.get() == nullptr) {
        internal::throwNullObject();
    }
    sockaddr_in address{};
    if (!internal::find_address(address, m_host->getCharPtr(), m_port)) {
        return -1;
    }
    // A connected socket refuses a second connect call (a non-blocking one
    // would report the finished connect again instead).
    const bool alreadyConnected = isConnected();
    m_status = -1;
    if (alreadyConnected || !connectWithin(m_socket, address)) {
        // errno is saved because close may overwrite it before the caller can read it.
        const int error = alreadyConnected ? EISCONN : errno;
        close();
        errno = error;
        return -1;
    }
    // From here the client counts as connected; wait_for_status replaces the 0 with the greeting's
    // code.
    m_status = 0;
    // Each command is answered before the next goes out: nothing is gained
    // by holding a short write back for an acknowledgement.
    const int noDelay = 1;
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return wait_for_status();
}

int SMTPClient::close() {
    if (m_socket < 0) {
        return 0;
    }
    m_status = -3;
    // Not retried on EINTR: Linux has freed the descriptor by then, and it
    // may already be another thread's.
    const int result = ::close(m_socket);
    const bool closed = result == 0 || errno == EINTR;
    m_socket = -1;
    m_status = -2;
    return closed ? 0 : -1;
}

// Collects one whole reply, which may span several reads and lines. The bound applies to each wait
// and starts again with each chunk. On failure the text so far goes to m_reply, but m_status keeps
// its earlier value, so the client still counts as connected until close is called.
int SMTPClient::wait_for_status() {
    std::string text;
    // An offset and not a pointer, because append may move the text.
    size_t line = 0; // start of the current line
    char chunk[kReadSize];
    for (;;) {
        if (!waitFor(m_socket, POLLIN, transferBound())) {
            m_reply = internal::stringFromEightBitText(text);
            return -1;
        }
        const ssize_t count = recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        // poll can report a socket ready that then has nothing to read, so the loop goes back to
        // waiting.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            m_reply = internal::stringFromEightBitText(text);
            return -1;
        }
        text.append(chunk, size_t(count));
        // Lines are judged only when the text ends in CR LF. For "250-a\r\n250 b\r\n" the first
        // line has '-' at index 3, line moves to 7, and the space at index 10 marks the last line:
        // code 250. After "250-a\r\n" alone, line reaches the end of the text and the loop reads
        // on.
        while (text.size() - line >= 4 && endsWithLineBreak(text)) {
            if (text[line + 3] != '-') {
                m_reply = internal::stringFromEightBitText(text);
                m_status = codeOf(text.c_str() + line);
                return m_status;
            }
            line = size_t(internal::find_next_line(text.data() + line, text.data() + text.size()) - text.data());
        }
        // Tested after the scan, so a reply that is already complete is accepted whatever its
        // size.
        if (text.size() > kLongestIncompleteReply) {
            m_reply = internal::stringFromEightBitText(text);
            return -1;
        }
    }
}

int SMTPClient::msg(const char *format, ...) {
    char line[kCommandArea];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return -1;
    }
    // vsnprintf returns the length the full text needs, even when it was cut, so the length test
    // must come first: memchr would otherwise read past the buffer. A CR or LF from an argument
    // would end the command early and turn the rest into another one.
    if (length > kLongestCommand || std::memchr(line, '\r', size_t(length)) != nullptr ||
        std::memchr(line, '\n', size_t(length)) != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // CR replaces the terminating NUL; at 510 characters, LF lands in the last byte, index 511.
    line[length] = '\r';
    line[length + 1] = '\n';
    if (write(line, unsigned(length) + 2) < 0) {
        return -1;
    }
    return wait_for_status();
}

// A send may take only part of the bytes, so the loop goes on from written. A full socket buffer
// leads to a wait bounded afresh each time, and an interrupted call is repeated.
long SMTPClient::write(const char *bytes, unsigned long count) {
    unsigned long written = 0;
    while (written < count) {
        const ssize_t sent = ::send(m_socket, bytes + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            written += unsigned(sent);
        } else if (errno == EAGAIN) {
            if (!waitFor(m_socket, POLLOUT, transferBound())) {
                return -1;
            }
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return long(count);
}

int SMTPClient::send(data_msg &m, unsigned long length) {
    // With m_size 998, a length of 997 passes and puts CR LF at 997 and 998; a length of 998 is
    // refused.
    if (length + 1 > m.m_size) {
        errno = EINVAL;
        return -1;
    }
    m.m_buffer[length] = '\r';
    m.m_buffer[length + 1] = '\n';
    // The byte before the buffer is '.': starting there doubles a leading dot.
    const char *start = length > 0 && m.m_buffer[0] == '.' ? m.m_buffer - 1 : m.m_buffer;
    // Five characters starting with '.' go out as 8 bytes: the extra dot, the five and CR LF. An
    // empty line sends CR LF alone; the length test above keeps an old byte in the buffer from
    // counting as its leading dot.
    return write(start, static_cast<unsigned long>(m.m_buffer + length + 2 - start)) >= 0 ? 0 : -1;
}

int SMTPClient::Send(const Mail &mail) {
    const bool wasConnected = isConnected();
    if (!wasConnected) {
        connect();
        if (!isConnected()) {
            return -2;
        }
    }
    // Passed by reference so that its value survives an exception from converse.
    bool spoilt = false;
    int result = 0;
    try {
        result = converse(mail, spoilt);
    } catch (...) {
        if (!wasConnected || spoilt) {
            close();
        }
        throw;
    }
    if (result == 0 && !wasConnected) {
        msg("QUIT");
    }
    // A connection the caller opened stays open after a plain refusal such as 550, and the next
    // Send clears the server's state with RSET. It is closed only when the dialogue stopped inside
    // the message.
    if (!wasConnected || spoilt) {
        close();
    }
    return result;
}

int SMTPClient::converse(const Mail &mail, bool &spoilt) {
    // Still 220 only while the greeting is the last reply read; the reply to HELO replaces it, so
    // later messages skip this block.
    if (m_status == 220) {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
            local = sockaddr_in{};
        }
        char dotted[INET_ADDRSTRLEN] = "0.0.0.0";
        inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
        if (const int result = stepResult(msg("HELO %s", dotted))) {
            return result;
        }
    }
    if (const int result = stepResult(msg("RSET"))) {
        return result;
    }
    if (const int result = stepResult(msg("MAIL FROM:<%s>", mail.header(Mail::keyFrom)->getCharPtr()))) {
        return result;
    }
    // The first refused recipient ends the attempt before DATA, so nobody receives the message.
    for (unsigned i = 0; i < mail.recipientCount(); ++i) {
        if (const int result = stepResult(msg("RCPT TO:<%s>", mail.recipient(i)->getCharPtr()))) {
            return result;
        }
    }
    const int data = msg("DATA");
    if (data != 354) {
        // Any other code is returned as it is, even 250, because the server is not waiting for
        // message text.
        return data <= 0 ? -1 : data;
    }
    // From here until the reply to the final ".", a failure leaves the
    // server inside the message.
    spoilt = true;
    if (sendData(mail) != 0) {
        return 354;
    }
    const int reply = wait_for_status();
    if (reply < 0) {
        return 354;
    }
    // Any reply, even one without a number, shows that the server has left the message, so the
    // connection can be kept.
    spoilt = false;
    return stepResult(reply);
}

int SMTPClient::sendData(const Mail &mail) {
    // 1000 bytes: the dot at index 0, then up to 997 characters with their CR LF.
    char storage[kLineSize + 2];
    storage[0] = '.';
    data_msg line{storage + 1, kLineSize};
    data_port port{this, &line};
    // The lines are written one by one; corked, the kernel sends them in full
    // segments, and the final "." pushes the rest out.
    setCorked(m_socket, true);
    // A failed line skips the final ".", so the server does not take a partial message as
    // complete. If streamTo throws, the cork stays set, but spoilt is already true and Send closes
    // the socket.
    const int result = mail.streamTo(port);
    const bool ended = result == 0 && write(".\r\n", 3) == 3;
    setCorked(m_socket, false);
    return result != 0 ? result : ended ? 0 : -1;
}

} // namespace tessik
