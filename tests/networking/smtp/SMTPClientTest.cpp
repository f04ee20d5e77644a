/*
 * Runs SMTPClient against scripted servers on loopback and compares both the result of Send and
 * the exact bytes the server received. Send connects if needed, greets, resets, names sender and
 * recipients, sends the message and, on a connection it opened itself, says QUIT; a connection
 * opened by connect() is kept for further mails. Send returns 0 for success, otherwise the last
 * reply code, -1 when no usable code arrived, or -2 when it could not connect. Timeouts are global
 * to the process, so the fixture saves and restores them around each test.
 */
#include "tessik/networking/smtp/SMTPClient.h"

#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/networking/smtp/Mail.h"
#include "tessik/networking/smtp/internal/SMTPHelpers.h"
#include "tessik/networking/smtp/internal/SMTPTimeouts.h"
#include "tests/networking/smtp/ScriptedSMTPServer.h"
#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

using smtptest::kClose;
using smtptest::kEndless;
using smtptest::kSilence;
using smtptest::kStall;
using smtptest::Script;
using smtptest::ScriptedSMTPServer;
using tessik::CSTR;
using tessik::Mail;
using tessik::SMTPClient;
using MailRef = tessik::CSharedObjectRef<Mail>;
using namespace std::chrono_literals;

// The commands of a full dialogue for report() up to DATA, with one RCPT line per recipient in
// list order.
const std::string kDialogue = "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<robot@example.org>\r\nRCPT TO:<ops>\r\n"
                              "RCPT TO:<dev>\r\nDATA\r\n";
// How report() looks on the wire: LF becomes CR LF, a blank line divides headers from body, and
// the line starting with a dot gets a second one, because a lone dot ends the message. The closing
// dot is not part of this text.
const std::string kText = "To: ops, dev\r\nFrom: robot@example.org\r\nSubject: Report\r\n\r\nfirst\r\n..dot\r\n\r\n";

// A null body means that setBody isn't called at all, which makes Send throw once it gets to the
// message. An empty string would be a valid body.
MailRef report(const char *body = "first\n.dot") {
    MailRef mail(new Mail);
    mail->setHeader(Mail::keyFrom, CSTR("robot@example.org"));
    mail->setHeader(Mail::keySubject, CSTR("Report"));
    mail->setTo(CSTR("ops, dev"));
    if (body != nullptr) {
        mail->setBody(CSTR(body));
    }
    return mail;
}

// Replies that accept everything of report(), the greeting first.
Script accepting() {
    // Tests cut and patch this list by position: 0 is the greeting, 4 and 5 answer the two
    // recipients, 6 is DATA, 7 the message and 8 QUIT. A change to report() that adds a command
    // has to add a reply here.
    return {"220 ready\r\n", "250 hi\r\n", "250 reset\r\n",  "250 from\r\n", "250 to\r\n",
            "250 to\r\n",    "354 go\r\n", "250 queued\r\n", "221 bye\r\n"};
}

class SMTPClientTest : public testing::Test {
  protected:
    // Five seconds bound a dialogue that goes wrong, so it fails instead of holding up the run.
    void SetUp() override { tessik::internal::setSMTPTimeouts({5s, 5s}); }
    void TearDown() override { tessik::internal::setSMTPTimeouts(m_defaults); }

    // Runs Send on a fresh client of the server; its result.
    static int sendTo(const ScriptedSMTPServer &server, const Mail &mail) {
        // The client is destroyed on return, which closes its connection before the caller
        // collects the transcript.
        SMTPClient client(CSTR("127.0.0.1"), server.port());
        return client.Send(mail);
    }

  private:
    // Initialized when the fixture is constructed, before SetUp, so it holds the values from
    // before the test.
    tessik::internal::SMTPTimeouts m_defaults = tessik::internal::smtpTimeouts();
};

TEST_F(SMTPClientTest, DialogueResultsAndTranscripts) {
    const std::string accepted = kDialogue + kText + ".\r\nQUIT\r\n";
    // A refusal ends the dialogue at once: Send returns that code, and the transcript stops at the
    // refused command with no QUIT. HELO is sent only after a 220 greeting. DATA must be answered
    // by 354, so even a 250 there is a failure and is returned as such. Once the message is
    // accepted, a missing answer to QUIT doesn't matter. If the peer closes after 354, the result
    // stays 354, the last code received.
    const struct {
        const char *what;
        Script replies;
        int result;
        std::string transcript;
    } cases[] = {
        {"accepted", accepting(), 0, accepted},
        {"replies in fragments and lines",
         {"220-hello\r\n220-more|\r\n220 ready\r\n", "2|50 OK\r\n", "250-a\r\n250-b\r\n250 c\r\n", "250 from\r\n",
          "250 to\r\n", "25|0 to\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"},
         0,
         accepted},
        {"QUIT unanswered",
         {"220 ready\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250\r\n", kClose},
         0,
         accepted},
        {"other greeting: no HELO",
         {"200 ready\r\n", "250 reset\r\n", "550 no\r\n"},
         550,
         "RSET\r\nMAIL FROM:<robot@example.org>\r\n"},
        {"HELO refused", {"220 ready\r\n", "501 who\r\n"}, 501, "HELO 127.0.0.1\r\n"},
        {"RSET refused", {"220 ready\r\n", "250 hi\r\n", "502 no\r\n"}, 502, "HELO 127.0.0.1\r\nRSET\r\n"},
        {"sender refused",
         {"220 ready\r\n", "250 hi\r\n", "250\r\n", "553 no\r\n"},
         553,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<robot@example.org>\r\n"},
        {"first recipient refused",
         {"220 ready\r\n", "250 hi\r\n", "250\r\n", "250\r\n", "550 unknown\r\n"},
         550,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<robot@example.org>\r\nRCPT TO:<ops>\r\n"},
        {"DATA answered 250",
         {"220 ready\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250 odd\r\n"},
         250,
         kDialogue},
        {"DATA refused",
         {"220 ready\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "451 later\r\n"},
         451,
         kDialogue},
        {"message refused",
         {"220 ready\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "554 spam\r\n"},
         554,
         kDialogue + kText + ".\r\n"},
        {"reply without a code", {"220 ready\r\n", "hello\r\n"}, -1, "HELO 127.0.0.1\r\n"},
        {"negative code", {"220 ready\r\n", "-2 odd\r\n"}, -1, "HELO 127.0.0.1\r\n"},
        {"closed at once", {kClose}, -1, ""},
        {"closed after a command", {"220 ready\r\n", kClose}, -1, "HELO 127.0.0.1\r\n"},
        {"closed in the message",
         {"220 ready\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", kClose},
         354,
         kDialogue + kText + ".\r\n"},
        {"endless reply", {"220 ready\r\n", kEndless}, -1, "HELO 127.0.0.1\r\n"},
    };
    for (const auto &c : cases) {
        ScriptedSMTPServer server({c.replies});
        EXPECT_EQ(sendTo(server, *report()), c.result) << c.what;
        EXPECT_EQ(server.finish()[0], c.transcript) << c.what;
    }
}

TEST_F(SMTPClientTest, SenderAndRecipientsOnTheWire) {
    // The longest command text is 510 characters; with CR LF that makes 512.
    const std::string longest(498, 'a'); // "MAIL FROM:<" + 498 + ">" is 510 characters
    // An empty sender is sent as "<>". With no recipients the client goes straight to DATA and
    // leaves the refusal to the server. One character over the limit gives -1 and nothing of the
    // command is sent, so the transcript ends at RSET. Bytes above 127 in an address are sent
    // unchanged.
    const struct {
        const char *what;
        std::function<void(Mail &)> change;
        Script replies;
        int result;
        std::string transcript;
    } cases[] = {
        {"no From",
         [](Mail &m) { m.setHeader(Mail::keyFrom, CSTR("")); },
         {"220\r\n", "250\r\n", "250\r\n", "550\r\n"},
         550,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<>\r\n"},
        {"no recipients",
         [](Mail &m) { m.setTo(CSTR("")); },
         {"220\r\n", "250\r\n", "250\r\n", "250\r\n", "503 none\r\n"},
         503,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<robot@example.org>\r\nDATA\r\n"},
        {"510 characters",
         [&](Mail &m) { m.setHeader(Mail::keyFrom, CSTR(longest.c_str())); },
         {"220\r\n", "250\r\n", "250\r\n", "550\r\n"},
         550,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<" + longest + ">\r\n"},
        {"511 characters",
         [&](Mail &m) { m.setHeader(Mail::keyFrom, CSTR((longest + "a").c_str())); },
         {"220\r\n", "250\r\n", "250\r\n"},
         -1,
         "HELO 127.0.0.1\r\nRSET\r\n"},
        {"8-bit address",
         [](Mail &m) { m.setTo(tessik::CStringRef(new tessik::CString("b\xc3\xa9", kCFStringEncodingUTF8))); },
         {"220\r\n", "250\r\n", "250\r\n", "250\r\n", "550\r\n"},
         550,
         "HELO 127.0.0.1\r\nRSET\r\nMAIL FROM:<robot@example.org>\r\nRCPT TO:<b\xc3\xa9>\r\n"},
    };
    for (const auto &c : cases) {
        MailRef mail = report();
        c.change(*mail);
        ScriptedSMTPServer server({c.replies});
        EXPECT_EQ(sendTo(server, *mail), c.result) << c.what;
        EXPECT_EQ(server.finish()[0], c.transcript) << c.what;
    }
}

TEST_F(SMTPClientTest, CommandsWithLineBreaksOrOverLongAreNotSent) {
    ScriptedSMTPServer server({Script{"220 ready\r\n", "250 ok\r\n"}});
    SMTPClient client(CSTR("127.0.0.1"), server.port());
    EXPECT_EQ(client.connect(), 220);
    // Cleared first, so that EINVAL can only come from the call that follows.
    errno = 0;
    // The format itself is harmless; the line break arrives with the argument. The check must
    // therefore look at the finished text.
    EXPECT_EQ(client.msg("MAIL FROM:<%s>", "a>\r\nRCPT TO:<evil"), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(client.msg("%s", std::string(511, 'n').c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    const std::string longest(510, 'y');
    // The script holds a single reply after the greeting. Getting 250 here shows that the two
    // refused commands were not sent and that they left the connection open.
    EXPECT_EQ(client.msg("%s", longest.c_str()), 250);
    EXPECT_EQ(client.close(), 0);
    // Closing a closed client is allowed and also answers 0.
    EXPECT_EQ(client.close(), 0);
    EXPECT_EQ(server.finish()[0], longest + "\r\n");
}

TEST_F(SMTPClientTest, AKeptConnectionGreetsOnceAndResetsBetweenMessages) {
    Script replies = accepting();
    replies.pop_back(); // no QUIT on a kept connection
    // Six replies for the second mail: RSET to the end of the message, with no HELO and no QUIT.
    for (const char *reply : {"250 reset\r\n", "250 from\r\n", "250 to\r\n", "250 to\r\n", "354 go\r\n", "250 q\r\n"}) {
        replies.push_back(reply);
    }
    // One script per connection: the first serves the connect() that is then given up, the second
    // serves the one Send opens.
    ScriptedSMTPServer server({replies, accepting()});
    {
        SMTPClient client(CSTR("127.0.0.1"), server.port());
        EXPECT_EQ(client.connect(), 220);
        EXPECT_EQ(client.connect(), -1); // already connected: refused, and closed
        EXPECT_EQ(client.Send(*report()), 0);
    }
    ScriptedSMTPServer kept({replies});
    SMTPClient client(CSTR("127.0.0.1"), kept.port());
    EXPECT_EQ(client.connect(), 220);
    EXPECT_EQ(client.Send(*report()), 0);
    EXPECT_EQ(client.Send(*report()), 0);
    EXPECT_EQ(client.close(), 0);
    const std::string message =
        "RSET\r\nMAIL FROM:<robot@example.org>\r\nRCPT TO:<ops>\r\nRCPT TO:<dev>\r\nDATA\r\n" + kText + ".\r\n";
    // The abandoned connection was greeted but saw no command, because HELO is left to Send.
    EXPECT_EQ(server.finish()[0], "");
    // Send opened this connection itself, so it ends with QUIT, unlike the kept one below.
    EXPECT_EQ(server.finish()[1], kDialogue + kText + ".\r\nQUIT\r\n");
    EXPECT_EQ(kept.finish()[0], "HELO 127.0.0.1\r\n" + message + message);
}

TEST_F(SMTPClientTest, AFailedMessageClosesEvenAKeptConnection) {
    Script refusedData = accepting();
    refusedData.resize(7); // up to "354 go"
    // Same replies, but the server closes right after its 354.
    Script closing = refusedData;
    closing.back() = std::string("354 go\r\n|") + kClose;
    ScriptedSMTPServer server({refusedData, closing, accepting()});
    SMTPClient client(CSTR("127.0.0.1"), server.port());
    EXPECT_EQ(client.connect(), 220);
    // The missing body is noticed after DATA was accepted, when the server already expects text.
    // The connection can't be used further, so it is closed even though connect() opened it. The
    // next connect() proves it: it gives 220, not the -1 of a client still connected.
    tessik::testing::expectException([&] { client.Send(*report(nullptr)); }, tessik::kinds::kNullPointer, 0,
                                     "Error: this is null!");
    EXPECT_EQ(client.connect(), 220);
    // The server closes after accepting DATA: the lines meet a closed peer
    // (no SIGPIPE ends the process).
    EXPECT_EQ(client.Send(*report(std::string(2'000'000, 'b').c_str())), 354);
    EXPECT_EQ(client.Send(*report()), 0); // a new connection, greeted anew
    // Transcript 1 is not compared, since how much of the long text arrived depends on timing.
    const auto &transcripts = server.finish();
    EXPECT_EQ(transcripts[0], kDialogue);
    EXPECT_EQ(transcripts[2], kDialogue + kText + ".\r\nQUIT\r\n");
}

TEST_F(SMTPClientTest, NoServerNameThrowsAndAPortIsChecked) {
    // A null name is accepted by the constructor and throws at Send. The port is checked at once;
    // 65536 is one above the largest.
    SMTPClient client(tessik::CStringRef(), 25);
    tessik::testing::expectException([&] { client.Send(*report()); }, tessik::kinds::kNullPointer, 0,
                                     "Error: this is null!");
    EXPECT_THROW(SMTPClient(CSTR("127.0.0.1"), 65536), tessik::CException);
    // Names under .invalid are reserved and don't resolve, so no connection comes about and the
    // result is -2.
    SMTPClient unknown(CSTR("no-such-host.invalid"), 25);
    EXPECT_EQ(unknown.Send(*report()), -2);
}

TEST_F(SMTPClientTest, TimeOutsEndTheWait) {
    // Overrides the 5 s from SetUp so that the waits end quickly; TearDown puts the defaults back.
    tessik::internal::setSMTPTimeouts({300ms, 300ms});
    const struct {
        const char *what;
        Script replies;
        const char *body;
        int result;
    } cases[] = {
        {"silent greeting", {kSilence}, "x", -1},
        {"silent after HELO", {"220 ready\r\n", kSilence}, "x", -1},
        {"no reply to the message",
         {"220\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", kSilence},
         "x",
         354},
        {"server stops reading",
         {"220\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", std::string("354\r\n|") + kStall},
         nullptr,
         354},
    };
    // 32 MiB. In this table a null body stands for this text, not for a mail without a body as in
    // report(). The client must block in sending for the write timeout to matter, hence the size.
    const std::string large(32 << 20, 'z'); // more than the socket buffers hold
    for (const auto &c : cases) {
        ScriptedSMTPServer server({c.replies});
        EXPECT_EQ(sendTo(server, *report(c.body != nullptr ? c.body : large.c_str())), c.result) << c.what;
    }
}

TEST_F(SMTPClientTest, AConnectThatHangsFailsWithinItsBound) {
    // A listener whose queue is full leaves further connects unanswered.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // The bind left the port at 0, so the chosen one is fetched here for the fillers and the
    // client.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    std::vector<int> fillers;
    // Each filler starts a connect without blocking and turns writable once it is answered. The
    // first one that stays silent for 200 ms shows that the queue is full; 16 is the upper bound.
    // The fillers stay open until the end, or places could become free.
    for (bool answered = true; answered && fillers.size() < 16;) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        pollfd entry{filler, POLLOUT, 0};
        answered = poll(&entry, 1, 200) > 0;
    }
    tessik::internal::setSMTPTimeouts({300ms, 300ms});
    SMTPClient client(CSTR("127.0.0.1"), ntohs(address.sin_port));
    errno = 0;
    // A direct connect() reports -1 with the cause in errno, while Send turns its own failed
    // connect into -2.
    EXPECT_EQ(client.connect(), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(client.Send(*report()), -2);
    for (const int filler : fillers) {
        ::close(filler);
    }
    ::close(listener);
}

TEST_F(SMTPClientTest, LongAndBrokenLinesReachTheWireWithinTheLimit) {
    // 150 addresses of 20 characters with their separators make a "To" line of about 3300, far
    // over the limit of 998.
    std::string recipients;
    for (int i = 0; i < 150; ++i) {
        recipients += "user" + std::to_string(1000 + i) + "@example.org, ";
    }
    const std::string unbroken(2100, 'u');
    // 997 + 2 + 1500 = 2499 characters without a break. The dot is placed so that it becomes the
    // first character of a cut piece.
    const std::string bodyLine = std::string(997, 'b') + ".c" + std::string(1500, 'd');
    MailRef mail(new Mail);
    mail->setTo(CSTR(recipients.c_str()));
    mail->setHeader(CSTR("X-Long"), CSTR(unbroken.c_str()));
    mail->setBody(CSTR((bodyLine + "\r\nnext\r\n\r").c_str()));
    Script replies = accepting();
    // Swaps the two recipient replies for 150, so each RCPT command still has its answer.
    replies.erase(replies.begin() + 4, replies.begin() + 6);
    for (int i = 0; i < 150; ++i) {
        replies.insert(replies.begin() + 4, "250 to\r\n");
    }
    ScriptedSMTPServer server({replies});
    SMTPClient client(CSTR("127.0.0.1"), server.port());
    EXPECT_EQ(client.Send(*mail), 0);
    const std::string &transcript = server.finish()[0];
    const size_t start = transcript.find("DATA\r\n") + 6;
    // The +2 keeps the CR LF before the closing dot. Every line then ends with a break, and the
    // splitting loop below never misses one.
    const std::string text = transcript.substr(start, transcript.find("\r\n.\r\n", start) + 2 - start);

    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    for (const std::string &line : lines) {
        EXPECT_LE(line.size(), 998u);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    std::string unfolded; // header lines joined where they were folded
    size_t i = 0;
    // Stops at the blank line that ends the headers; i keeps that position for the body below. A
    // line starting with a space continues the one before, and the space stays in the joined text.
    for (; !lines[i].empty(); ++i) {
        unfolded += (lines[i][0] == ' ' ? "" : "\n") + lines[i];
    }
    // The last ", " has no recipient after it and isn't printed. Of the 2100 characters of X-Long,
    // two lines carry 996 behind their leading space and the third the remaining 108.
    std::string expectedTo = recipients.substr(0, recipients.size() - 2);
    // Folded after "X-Long:", then cut where no space is left.
    EXPECT_EQ(unfolded, "\nTo: " + expectedTo + "\nX-Long: " + unbroken.substr(0, 996) + " " +
                            unbroken.substr(996, 996) + " " + unbroken.substr(1992));
    EXPECT_EQ(lines[1][0], ' ');
    const std::vector<std::string> body(lines.begin() + long(i) + 1, lines.end());
    // Each piece takes at most 997 characters of the body, which leaves room for a doubled dot:
    // "..c" plus 995 makes 998, and 505 remain. The lone CR at the end counts as a line break and
    // gives the first empty line; the second is the blank line that also ends kText.
    const std::vector<std::string> expectedBody = {
        std::string(997, 'b'), "..c" + std::string(995, 'd'), std::string(505, 'd'), "next", "", ""};
    EXPECT_EQ(body, expectedBody);
}

TEST(SMTPHelpers, LinesCodesAndSevenBitText) {
    const struct {
        std::string text;
        size_t next;
    } lines[] = {{"250-a\r\n250 b\r\n", 7}, {"no break", 8}, {"a\rb\r\nc", 5}, {"a\r", 3}, {"", 0}, {"\r\n", 2}};
    // The expected offset lies just behind CR LF, or at the end if there is none. A CR alone is no
    // break, so "a\rb\r\nc" gives 5. The 3 for "a\r" is capped by std::min to its length of 2.
    for (const auto &c : lines) {
        const char *start = c.text.data();
        EXPECT_EQ(tessik::internal::find_next_line(start, start + c.text.size()) - start,
                  long(std::min(c.next, c.text.size())))
            << c.text;
    }
    EXPECT_TRUE(tessik::internal::isOK(200));
    EXPECT_TRUE(tessik::internal::isOK(299));
    EXPECT_FALSE(tessik::internal::isOK(300));
    EXPECT_FALSE(tessik::internal::isOK(199));
    EXPECT_TRUE(tessik::internal::is_7bit_safe("", 0));
    // 0x7F is the highest 7-bit value and passes; the bytes of é have the top bit set.
    EXPECT_TRUE(tessik::internal::is_7bit_safe("plain\x7f", 6));
    EXPECT_FALSE(tessik::internal::is_7bit_safe("caf\xc3\xa9", 5));
}

} // namespace
