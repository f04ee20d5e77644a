// Delivers a message to Debian's aiosmtpd, started by the test on 127.0.0.1,
// and reads back what its mailbox stored.
#include "tessik/networking/smtp/SMTPClient.h"

#include "tessik/base/CSTR.h"
#include "tessik/networking/smtp/Mail.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// A port on 127.0.0.1 that was free a moment ago.
int freePort() {
    // No port is set before bind, so the kernel picks one, and getsockname writes its choice back
    // into address. Closing the probe frees the port for aiosmtpd to bind.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// A completed connect is the sign that aiosmtpd is up. Each call uses a fresh socket and sends
// nothing, so the test can poll it while the server is still starting and refusing connections.
bool accepts(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// aiosmtpd storing into a maildir, stopped with the object.
class MailServer {
  public:
    MailServer(int port, const std::string &maildir) {
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execl(kPython, kPython, "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c", "aiosmtpd.handlers.Mailbox",
                  maildir.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit ends the child without running the test
            // program's exit handlers or flushing its copied buffers, and keeps it from going on
            // as a second test run.
            _exit(127);
        }
    }
    MailServer(const MailServer &) = delete;
    MailServer &operator=(const MailServer &) = delete;
    ~MailServer() {
        // A failed fork leaves -1 here, and kill(-1) would signal every process this user may
        // signal. Waiting after SIGTERM reaps the child, so it has ended before the fixture is
        // torn down.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

  private:
    pid_t m_pid;
};

using SMTPDeliveryTest = tessik::testing::TemporaryFolderTest;

TEST_F(SMTPDeliveryTest, AiosmtpdStoresTheMessage) {
    if (std::system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "Debian's python3-aiosmtpd is not installed (scripts/bootstrap.sh installs it)";
    }
    const int port = freePort();
    const std::string maildir = m_folder + "/maildir";
    MailServer server(port, maildir);
    ASSERT_TRUE(peers::waitUntil([port] { return accepts(port); })) << "aiosmtpd did not start";

    tessik::CSharedObjectRef<tessik::Mail> mail(new tessik::Mail);
    mail->setHeader(tessik::Mail::keyFrom, tessik::CSTR("robot@example.org"));
    mail->setHeader(tessik::Mail::keySubject, tessik::CSTR("Transcode finished"));
    mail->setTo(tessik::CSTR("ops@example.org, dev@example.org"));
    // A line holding a single dot ends an SMTP message, so a sender doubles each leading dot and
    // the receiver removes one. Undoubled, "..two dots" would be stored as ".two dots".
    mail->setBody(tessik::CSTR("Job 42 is done.\n.hidden dot\n..two dots\nBye\n"));
    tessik::SMTPClient client(tessik::CSTR("127.0.0.1"), port);
    ASSERT_EQ(client.Send(*mail), 0);

    std::string stored;
    // The message may not be in the maildir at the first look, so this polls. While "new" does not
    // exist, the error_code overload yields an empty range instead of throwing, and stored stays
    // empty.
    ASSERT_TRUE(peers::waitUntil([&] {
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(maildir + "/new", ignored)) {
            std::ifstream in(entry.path(), std::ios::binary);
            stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return !stored.empty();
    }));
    // The test never sets X-RcptTo: aiosmtpd's handler adds it from the envelope, so it shows that
    // both addresses were given as recipients, not just written in the To header.
    for (const char *line : {"To: ops@example.org, dev@example.org\n", "From: robot@example.org\n",
                             "Subject: Transcode finished\n", "X-RcptTo: ops@example.org, dev@example.org\n"}) {
        EXPECT_NE(stored.find(line), std::string::npos) << line << " in:\n" << stored;
    }
    EXPECT_NE(stored.find("\n\nJob 42 is done.\n.hidden dot\n..two dots\nBye\n"), std::string::npos) << stored;
}

} // namespace
