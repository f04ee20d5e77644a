#include "tessik/networking/CNetrovaFTPClient.h"

#include "tessik/base/CSTR.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Exceptions.h"
#include "tests/support/FTPWaits.h"
#include "tests/support/ScriptedFTPServer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::testing::ScriptedFTPServer;
using Commands = std::vector<std::string>;
using ClientRef = tessik::CSharedObjectRef<tessik::CFTPClient>;

namespace {

// Holds ':' and '@', which separate the parts of a URL's user info, so a client that passed the
// password through URL text without escaping would send something else.
constexpr const char *kPassword = "s3cr:t@pw";

CURLRef urlOf(const std::string &text) { return new CURL(CSTR(text.c_str())); }

std::string destination(const ScriptedFTPServer &server, const std::string &path = "/up/file.bin",
                        const std::string &credentials = "") {
    return "ftp://" + credentials + "127.0.0.1:" + std::to_string(server.port()) + path;
}

// A null user skips setUser, which leaves the client with whatever the URL holds; the password
// argument is then unused.
ClientRef clientFor(const std::string &url, const char *user = "tessik", const char *password = kPassword) {
    ClientRef client = tessik::CFTPClient::New(urlOf(url));
    if (user != nullptr) {
        client->setUser(CSTR(user), CSTR(password));
    }
    return client;
}

// Polls the status until the upload ends: "100" once it is confirmed, or
// what sessionStatus throws. Every status before is a percentage below 100.
std::string outcomeOf(tessik::CFTPClient &client) {
    // The limit of 20000 polls, each followed by a sleep of 1 ms, turns a stuck upload into the
    // result "still running" after 20 seconds or more instead of a test that hangs. Call this once
    // an upload has started: the -1 of an idle client would fail the lower check on each poll.
    for (int poll = 0; poll < 20000; ++poll) {
        double status = 0.0;
        // The exception becomes the returned text, so callers compare success and failure in the
        // same way.
        const std::string failure = thrown([&] { status = client.sessionStatus(); });
        if (failure != "no exception") {
            return failure;
        }
        if (status == 100.0) {
            return "100";
        }
        EXPECT_GE(status, 0.0);
        EXPECT_LT(status, 100.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "still running";
}

// An FTP reply code travels in the place of a system error number, so 553 gives "0x03020400 System
// Error = 553 {...}". The text in braces comes from strerror, so the expectation follows the C
// library in use.
std::string failureWith(int error) {
    return "0x03020400 System Error = " + std::to_string(error) + " {" + std::strerror(error) + "}";
}

class CNetrovaFTPClientConcurrency : public tessik::testing::TemporaryFolderTest {
  protected:
    // The name is the same on each call, so a new source takes the place of the last one. End or
    // terminate an upload before making the next source, or the running one would find its file
    // changed.
    CURLRef source(const std::string &bytes) { return urlOf("file://" + file("source.bin", bytes)); }
};

TEST_F(CNetrovaFTPClientConcurrency, NamesAndPathsArriveAsGivenWhateverTheyHold) {
    ScriptedFTPServer server;
    // 20480 bytes are exactly two of the 10240-byte buffers that the status test below measures.
    const std::string bytes(20480, 'u');
    // The path must be decoded exactly once: "b%23c%3Bd%25e%20f+g" becomes "b#c;d%e f+g". The '+'
    // stays a plus, and '?', '#' and ';' must not cut the path short.
    const ClientRef client =
        clientFor(destination(server, "/dir/a%3Fb%23c%3Bd%25e%20f+g.bin"), "tessik user", kPassword);
    client->initiateUpload(source(bytes));
    EXPECT_EQ(outcomeOf(*client), "100");
    ASSERT_TRUE(server.waitForSessions(1));
    // Comparing the whole list fixes the order and also shows that nothing else is sent, such as a
    // change of directory: the full path goes into STOR.
    EXPECT_EQ(server.commands(), (Commands{"USER tessik user", std::string("PASS ") + kPassword, "TYPE I", "EPSV",
                                           "STOR /dir/a?b#c;d%e f+g.bin", "QUIT"}));
    EXPECT_EQ(server.stored(), bytes);
}

TEST_F(CNetrovaFTPClientConcurrency, CredentialsComeFromSetUserElseFromTheDestination) {
    // A null user means that setUser is not called. An empty login marks a case that must fail
    // before anything is sent, so its commands are not looked at.
    struct Case {
        const char *credentials;
        const char *user;
        const char *password;
        std::string outcome;
        Commands login;
    };
    const std::string missing = "0x02000000 Error: this is null!";
    // The first two rows share a URL and show that setUser wins over it. URL credentials are
    // percent-decoded, so "url%3Apass" logs in as "url:pass". The last row has a user but no
    // password, which counts as missing credentials.
    const Case cases[] = {
        {"url%20user:url%3Apass@", nullptr, nullptr, "100", {"USER url user", "PASS url:pass"}},
        {"url%20user:url%3Apass@", "given", "word", "100", {"USER given", "PASS word"}},
        {"", "given", "word", "100", {"USER given", "PASS word"}},
        {"", nullptr, nullptr, missing, {}},
        {"user@", nullptr, nullptr, missing, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.credentials);
        ScriptedFTPServer server;
        const ClientRef client = clientFor(destination(server, "/x", c.credentials), c.user, c.password);
        // Missing credentials throw from initiateUpload itself, before an upload exists, so the
        // status may be polled only when this call returned normally.
        std::string outcome = thrown([&] { client->initiateUpload(source("bytes")); });
        if (outcome == "no exception") {
            outcome = outcomeOf(*client);
        } else {
            EXPECT_EQ(client->sessionStatus(), -1.0) << "nothing started";
        }
        EXPECT_EQ(outcome, c.outcome);
        if (!c.login.empty()) {
            ASSERT_TRUE(server.waitForSessions(1));
            const Commands commands = server.commands();
            // Compares just USER and PASS, the first two commands of a session.
            EXPECT_EQ(Commands(commands.begin(), commands.begin() + 2), c.login);
        }
    }
    EXPECT_EQ(thrown([] { tessik::CFTPClient::New(CURLRef()); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    // Never uploads, so the address is not contacted; the client is only there to show that
    // setUser refuses a null user and a null password alike.
    const ClientRef client = tessik::CFTPClient::New(urlOf("ftp://127.0.0.1/x"));
    EXPECT_EQ(thrown([&] { client->setUser(tessik::CStringRef(), CSTR("p")); }), missing);
    EXPECT_EQ(thrown([&] { client->setUser(CSTR("u"), tessik::CStringRef()); }), missing);
}

TEST_F(CNetrovaFTPClientConcurrency, TheStatusIsMinusOneWithoutAnUploadAndEachUploadIsConfirmedAfresh) {
    ScriptedFTPServer server;
    const ClientRef client = clientFor(destination(server));
    EXPECT_EQ(client->sessionStatus(), -1.0);
    // Terminating a client that never started an upload must be harmless.
    client->terminate();
    const std::string missingSource = thrown([&] { client->initiateUpload(urlOf("file://" + m_folder + "/none")); });
    // Compares the ten characters of the error code and leaves the wording after it open.
    EXPECT_EQ(missingSource.substr(0, 10), "0x03020100") << missingSource;
    EXPECT_EQ(client->sessionStatus(), -1.0) << "nothing started";
    client->initiateUpload(source("bytes"));
    EXPECT_EQ(outcomeOf(*client), "100");
    // A finished upload keeps its 100 until terminate or the next upload.
    EXPECT_EQ(client->sessionStatus(), 100.0);
    // Starts again on the same client without a terminate in between.
    client->initiateUpload(source("second bytes"));
    EXPECT_EQ(outcomeOf(*client), "100");
    // outcomeOf would also return "100" on a value left over from the first upload. The second
    // session and the new stored bytes prove that a second transfer took place.
    ASSERT_TRUE(server.waitForSessions(2));
    EXPECT_EQ(server.stored(), "second bytes");
    client->terminate();
    client->terminate();
    EXPECT_EQ(client->sessionStatus(), -1.0);
}

TEST_F(CNetrovaFTPClientConcurrency, TheStatusRisesByWholeBuffersWhileTheServerTakesTheData) {
    ScriptedFTPServer::Script script;
    // The server holds back from reading the data until releaseData, which keeps the upload at a
    // partial status long enough to look at it.
    script.holdData = true;
    ScriptedFTPServer server(script);
    // 8388608 bytes, chosen to be more than the socket buffers take, so the upload cannot finish
    // while the server holds back.
    const std::string bytes(8 << 20, 'p');
    const ClientRef client = clientFor(destination(server));
    client->initiateUpload(source(bytes));
    double status = 0.0;
    // Stops at the first status other than 0. If none comes within 10000 polls, the check for a
    // value above 0 fails.
    for (int poll = 0; poll < 10000 && status == 0.0; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = client->sessionStatus();
    }
    // The server reads nothing yet, so the writer soon waits with the
    // socket's buffers full, far below the whole file.
    EXPECT_GT(status, 0.0);
    EXPECT_LT(status, 100.0);
    const double sent = status / 100.0 * double(bytes.size());
    // Progress counts whole buffers of 10240 bytes. One buffer is 0.1220703125 percent of the
    // file, which turns back into 10240 with remainder 0. Rounding first removes the small error
    // of the floating-point percentage.
    EXPECT_EQ(std::fmod(std::round(sent), 10240.0), 0.0) << sent;
    server.releaseData();
    EXPECT_EQ(outcomeOf(*client), "100");
    EXPECT_EQ(server.stored(), bytes);
}

TEST_F(CNetrovaFTPClientConcurrency, AnEmptySourceIsCompleteOnceTheServerConfirmsIt) {
    ScriptedFTPServer server;
    const ClientRef client = clientFor(destination(server));
    client->initiateUpload(source(""));
    EXPECT_EQ(outcomeOf(*client), "100");
    ASSERT_TRUE(server.waitForSessions(1));
    // Index 4 follows USER, PASS, TYPE and EPSV. Even with no bytes to send, STOR must go out so
    // that the empty file is created.
    EXPECT_EQ(server.commands()[4], "STOR /up/file.bin");
    EXPECT_EQ(server.storedCount(), 0);
}

TEST_F(CNetrovaFTPClientConcurrency, ARefusalIsThrownByTheStatusAndNeverReadsAsComplete) {
    // Added to the error text when the failure ended the worker thread. Outcomes are compared as
    // prefixes, so a row without this text does not rule it out.
    const std::string workerEnded = "thread terminated due to exception";
    struct Case {
        const char *name;
        int storReply;
        int finalReply;
        std::string bytes;
        std::string outcome;
    };
    // A 553 in answer to STOR refuses the file at once. With 150 the data may flow and the final
    // reply decides, so even a file sent in full must not read as complete when 451 or 552
    // follows.
    const Case cases[] = {
        {"STOR refused", 553, 226, std::string(30000, 'r'), failureWith(553) + workerEnded},
        {"STOR of an empty file refused", 553, 226, "", failureWith(553)},
        {"final reply 451", 150, 451, std::string(30000, 'r'), failureWith(451)},
        {"final reply 552", 150, 552, "", failureWith(552)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFTPServer::Script script;
        script.storReply = c.storReply;
        script.finalReply = c.finalReply;
        ScriptedFTPServer server(script);
        const ClientRef client = clientFor(destination(server));
        client->initiateUpload(source(c.bytes));
        const std::string outcome = outcomeOf(*client);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
        // Reading the failure does not use it up: a second round of polling throws the same text.
        // Only the terminate below brings the status back to -1.
        EXPECT_EQ(outcomeOf(*client).substr(0, c.outcome.size()), c.outcome) << "the failure stays";
        EXPECT_EQ(outcome.find(kPassword), std::string::npos);
        client->terminate();
        EXPECT_EQ(client->sessionStatus(), -1.0);
    }
}

TEST_F(CNetrovaFTPClientConcurrency, NoMessageShowsThePassword) {
    ScriptedFTPServer::Script script;
    // Matters for the last row alone; the other two fail before they log in.
    script.passReply = 530;
    ScriptedFTPServer server(script);
    const std::string location = "127.0.0.1:" + std::to_string(server.port()) + "/x";
    struct Case {
        std::string url;
        const char *user;
        std::string outcome;
    };
    // The rows fail at three stages: making the URL, opening the stream and logging in. In the
    // first, the password's own '@' comes before the one that ends the user info, and the message
    // must show neither user nor password. In the second, a line feed in the user name would start
    // a new FTP command, so the stream is refused.
    const Case cases[] = {
        {"ftp://u:" + std::string(kPassword) + "@ho%25st/x", nullptr,
         "0x01000000 Failed to create FTP URL From: ftp://ho%st/x"},
        {"ftp://" + location, "line\nfeed", "0x01000000 Failed to create Write stream: ftp://" + location},
        {"ftp://" + location, "tessik", failureWith(530)},
    };
    for (const Case &c : cases) {
        const ClientRef client = clientFor(c.url, c.user);
        std::string outcome = thrown([&] { client->initiateUpload(source("bytes")); });
        if (outcome == "no exception") {
            outcome = outcomeOf(*client);
        }
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
        // Looks for the first four characters, not the whole password, so a part left over from a
        // split at the wrong ':' or '@' is found too.
        EXPECT_EQ(outcome.find("s3cr"), std::string::npos) << outcome;
    }
}

TEST_F(CNetrovaFTPClientConcurrency, AnIPv6HostKeepsItsBrackets) {
    // Nothing listens on port 1: the upload fails connecting (refused, or
    // unreachable on a host without IPv6), not making its URL.
    const ClientRef client = clientFor("ftp://[::1]:1/x");
    client->initiateUpload(source("bytes"));
    // These 26 characters end just before the error number, which differs between hosts.
    EXPECT_EQ(outcomeOf(*client).substr(0, 26), "0x03020400 System Error = ");
}

TEST_F(CNetrovaFTPClientConcurrency, TerminateReturnsAtOnceAgainstASilentServer) {
    // With endless waits no time limit can end a blocked upload, so a terminate that waited for
    // the server would hang the test.
    const tessik::testing::FTPWaits endless(tessik::testing::kEndlessWaits);
    struct Case {
        const char *name;
        bool holdData;
        bool destroy;
    };
    const Case cases[] = {
        {"silent before the greeting", false, false},
        {"silent while the data waits", true, false},
        {"destroyed while the data waits", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFTPServer::Script script;
        if (c.holdData) {
            script.holdData = true;
        } else {
            // Without a greeting the server takes the connection and says nothing, which leaves
            // the client waiting before its login.
            script.greeting.clear();
        }
        ScriptedFTPServer server(script);
        ClientRef client = clientFor(destination(server));
        client->initiateUpload(source(std::string(8 << 20, 't')));
        // Makes sure the upload has reached the server, so that terminate interrupts a transfer
        // under way and not one still to begin.
        ASSERT_TRUE(server.waitForConnections(1));
        if (c.destroy) {
            // Drops the test's only reference, so the destructor has to stop the running upload.
            // No client is left to ask for a status.
            client = nullptr;
            continue;
        }
        client->terminate();
        EXPECT_EQ(client->sessionStatus(), -1.0);
    }
}

// Debian's pyftpdlib serving one folder to one user on 127.0.0.1, run from
// tests/networking/support/pyftpdlib_server.py and killed with the object.
class PyftpdlibServer {
  public:
    PyftpdlibServer(const std::string &home, const std::string &user, const std::string &password) {
        int ends[2];
        // O_CLOEXEC closes both pipe ends in the child when python starts. The copy that dup2 puts
        // on standard output does not inherit the flag and stays open. If no pipe can be made, the
        // port stays 0 and the test reports that the server did not start.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        const std::string script = TESSIK_TESTS_DIR "/networking/support/pyftpdlib_server.py";
        m_process.emplace([&] {
            dup2(ends[1], STDOUT_FILENO);
            execl("/usr/bin/python3", "python3", script.c_str(), home.c_str(), user.c_str(), password.c_str(),
                  static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers or
            // flushing the buffers that the child copied from the test process.
            _exit(127);
        });
        // Must come before portLine: while this process held the write end, a child that died
        // would not show as end of file, and the read would wait for its timeout.
        close(ends[1]);
        m_port = portLine(ends[0]);
        close(ends[0]);
    }

    // 0 when the server did not come up within 20 seconds.
    int port() const { return m_port; }

  private:
    static int portLine(int output) {
        std::string line;
        pollfd readable{output, POLLIN, 0};
        char byte;
        // Reads one byte at a time up to the line's end. The 20 seconds apply to each byte, not to
        // the line as a whole; end of file, an error or a timeout ends the loop.
        while (line.find('\n') == std::string::npos && poll(&readable, 1, 20000) == 1 && read(output, &byte, 1) == 1) {
            line += byte;
        }
        // A line without its newline may be cut short, so "21" from "2121" counts as no port and
        // not as port 21.
        return line.find('\n') == std::string::npos ? 0 : std::atoi(line.c_str());
    }

    std::optional<tessik::testing::CChildProcess> m_process;
    int m_port = 0;
};

// Tries the import with the same interpreter that PyftpdlibServer starts, so the answer holds for
// the server too.
bool pyftpdlibInstalled() { return std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string contentsOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

TEST_F(CNetrovaFTPClientConcurrency, FilesArriveWholeAtAnFTPServer) {
    if (!pyftpdlibInstalled()) {
        GTEST_SKIP() << "/usr/bin/python3 has no pyftpdlib: install Debian's python3-pyftpdlib "
                        "(scripts/bootstrap.sh does)";
    }
    const std::string home = m_folder + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const std::string user = "tessik user";
    // Holds ':', '@' and '/', which would need escaping in a URL; it goes through setUser as it
    // stands.
    const std::string password = "p:ss@w/rd";
    const PyftpdlibServer server(home, user, password);
    ASSERT_NE(server.port(), 0) << "pyftpdlib did not start";
    // Nothing at all, two buffers of 10240 bytes, and 1024 of them (10485760 bytes).
    for (const size_t size : {size_t(0), size_t(20480), size_t(10) << 20}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The first term repeats every 256 bytes; the second adds one for each 4096-byte
            // block, so lost or swapped blocks show up. Byte 1 is 239 and byte 4097 is 240.
            bytes[i] = char((i * 7919 + i / 4096) & 0xFF);
        }
        const std::string name = "upload-" + std::to_string(size) + ".bin";
        const ClientRef client =
            clientFor("ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + name, user.c_str(), password.c_str());
        client->initiateUpload(source(bytes));
        EXPECT_EQ(outcomeOf(*client), "100");
        // Needed for the size 0, where a missing file would compare equal to the empty source.
        ASSERT_TRUE(std::filesystem::exists(home + "/" + name)) << "nothing stored";
        // Compares inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(contentsOf(home + "/" + name) == bytes) << "the stored file differs";
    }
}

} // namespace
