// Sends 100 messages of 100 body lines over one kept connection to a sink
// SMTP server on 127.0.0.1 in this process: SMTPClient against libcurl's
// SMTP on one reused handle. Items per second are messages, by the wall
// clock.
#include "tessik/base/CSTR.h"
#include "tessik/networking/smtp/Mail.h"
#include "tessik/networking/smtp/SMTPClient.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Messages sent per benchmark iteration, so each timed iteration covers 100 messages and the item
// counts multiply by it.
constexpr int kMessages = 100;
constexpr int kBodyLines = 100;

// Answers every command with 250 (DATA with 354, QUIT with 221), serving one
// connection after another until it is destroyed.
class SinkServer {
  public:
    // The address leaves the port at 0, so the kernel picks a free one and getsockname reads it
    // back. The socket is already listening when the constructor returns, so a client may connect
    // at once and wait in the backlog until serve accepts it.
    SinkServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(m_listener, 8);
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    SinkServer(const SinkServer &) = delete;
    SinkServer &operator=(const SinkServer &) = delete;
    // The order matters: the flag ends both loops, the join waits for them, and the listener is
    // closed last because serve still polls it until then. With 50 ms poll timeouts an idle thread
    // notices the flag within about that time.
    ~SinkServer() {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    int port() const { return m_port; }

  private:
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // would end the whole benchmark process.
    static void answer(int fd, const char *text) { send(fd, text, std::strlen(text), MSG_NOSIGNAL); }

    void serve() {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            // A timeout (0) and an error (negative) both go back to the m_stop check; a blocking
            // accept would leave the destructor's join waiting.
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // One conversation runs at a time on this thread; another client stays in the backlog
            // until this one ends.
            converse(fd);
            close(fd);
        }
    }

    // Line by line: commands, or the message up to its "." line.
    void converse(int fd) {
        answer(fd, "220 sink\r\n");
        // Holds bytes not yet consumed, since a recv may end in the middle of a line or even
        // between its CR and LF.
        std::string pending;
        bool inData = false;
        char block[65536];
        while (!m_stop) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const ssize_t count = recv(fd, block, sizeof block, 0);
            // Zero means the peer closed and a negative count is an error; either way serve closes
            // the descriptor.
            if (count <= 0) {
                return;
            }
            pending.append(block, size_t(count));
            size_t start = 0;
            // Takes each complete line and steps over its two-byte ending. With "DATA\r\nab"
            // pending, end is 4, the line is "DATA" and start becomes 6; the next search fails and
            // the erase below leaves "ab".
            for (size_t end; (end = pending.find("\r\n", start)) != std::string::npos; start = end + 2) {
                // A view into pending, valid because pending is not changed until the loop is
                // over.
                const std::string_view line(pending.data() + start, end - start);
                if (inData) {
                    // Body lines get no reply; the single answer for a message comes at its lone
                    // "." line. A line such as ".." does not match.
                    if (line == ".") {
                        inData = false;
                        answer(fd, "250 queued\r\n");
                    }
                } else if (line == "DATA") {
                    inData = true;
                    answer(fd, "354 go\r\n");
                } else if (line == "QUIT") {
                    answer(fd, "221 bye\r\n");
                    return;
                } else {
                    // EHLO, MAIL and RCPT land here too; the one-line reply to EHLO advertises no
                    // extensions.
                    answer(fd, "250 ok\r\n");
                }
            }
            pending.erase(0, start);
        }
    }

    int m_listener;
    int m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Lines end in a bare "\n" here, while BM_LibcurlSMTP writes "\r\n" itself because readUpload
// passes its bytes on unchanged.
std::string bodyText() {
    std::string body;
    for (int i = 0; i < kBodyLines; ++i) {
        body += "Line " + std::to_string(i) + " of the transcoding report: frames, timecodes and rates.\n";
    }
    return body;
}

void BM_SMTPClient(benchmark::State &state) {
    SinkServer server;
    tessik::CSharedObjectRef<tessik::Mail> mail(new tessik::Mail);
    mail->setHeader(tessik::Mail::keyFrom, tessik::CSTR("robot@example.org"));
    mail->setHeader(tessik::Mail::keySubject, tessik::CSTR("Report"));
    mail->setTo(tessik::CSTR("ops@example.org"));
    mail->setBody(tessik::CSTR(bodyText().c_str()));
    // Declared after the server, so it is destroyed first, while the server thread is still there
    // to answer. Connecting happens before the timed loop and is not measured.
    tessik::SMTPClient client(tessik::CSTR("127.0.0.1"), server.port());
    if (client.connect() != 220) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            if (client.Send(*mail) != 0) {
                state.SkipWithError("a message was not accepted");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

struct Upload {
    const std::string *text;
    size_t at;
};

// Hands libcurl the next piece of the message: the smaller of the room offered and the bytes left.
// For 150 bytes and room for 100 the calls return 100, 50 and then 0, which ends the upload.
size_t readUpload(char *buffer, size_t size, size_t count, void *user) {
    auto *upload = static_cast<Upload *>(user);
    const size_t length = std::min(size * count, upload->text->size() - upload->at);
    std::memcpy(buffer, upload->text->data() + upload->at, length);
    upload->at += length;
    return length;
}

void BM_LibcurlSMTP(benchmark::State &state) {
    SinkServer server;
    std::string message = "To: ops@example.org\r\nFrom: robot@example.org\r\nSubject: Report\r\n\r\n";
    for (int i = 0; i < kBodyLines; ++i) {
        message += "Line " + std::to_string(i) + " of the transcoding report: frames, timecodes and rates.\r\n";
    }
    // The one handle keeps its connection open between transfers, matching the single connection
    // of BM_SMTPClient.
    CURL *handle = curl_easy_init();
    curl_slist *recipients = curl_slist_append(nullptr, "<ops@example.org>");
    const std::string url = "smtp://127.0.0.1:" + std::to_string(server.port());
    Upload upload{&message, 0};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, "<robot@example.org>");
    // libcurl keeps the pointer and does not copy the list, so recipients must live until the last
    // transfer is done.
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    // Makes the SMTP transfer send a mail, its text pulled through readUpload.
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            // The previous transfer left the offset at the end; without the rewind readUpload
            // would return 0 at once and the message would be empty.
            upload.at = 0;
            if (curl_easy_perform(handle) != CURLE_OK) {
                state.SkipWithError("a message was not accepted");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(handle);
}

// Part of the work happens on the sink's thread while the client waits, which the calling thread's
// CPU time would miss.
BENCHMARK(BM_SMTPClient)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibcurlSMTP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
