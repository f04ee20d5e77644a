/*
 * Drives the message channel from both ends: a client in the test process, or in a forked child,
 * talks to a server application that the fixture installs. A connection makes two FIFOs named
 * after the client's process id, launches the server if allowed and hands it a startup document;
 * each request then overwrites the caller's buffer with the reply. What the server saw is read
 * back from its log, requested over a separate message pipe. The server takes one client at a
 * time, so tests release a client before connecting the next, and every fixture test must leave no
 * FIFO or descriptor behind.
 */
#include "tessik/ipc/CInterProcessMessageClient.h"
#include "tessik/ipc/CInterProcessMessageServer.h"

#include "tessik/base/CSTR.h"
#include "tessik/ipc/CMessagePipeString.h"
#include "tessik/ipc/CfifoPipe.h"
#include "tessik/process/ProcessUtilities.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/peers/PeerProtocol.h"
#include "tests/peers/TestApplications.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using peers::CTestApplications;
using peers::STestApplication;
using tessik::CInterProcessMessageClient;
using tessik::CSTR;
using tessik::CStringRef;
using tessik::testing::expectException;

namespace {

using ClientRef = tessik::CSharedObjectRef<CInterProcessMessageClient>;

// The shared ending for a refused startup, a busy server, a failed handler and a dead server; the
// client does not tell these apart, so tests look in the server log for the cause.
const std::string kNoResponse = "IPC Server did not respond to message, Server process is gone";

// Process id 42, for example, gives a path ending in messagePipe-42. These names must match the
// client's own, since tests look for, inspect and write to its FIFOs through them.
std::string messagePipeOf(int pid) { return "/tmp/TessikIPC_messagePipe-" + std::to_string(pid); }
std::string resultPipeOf(int pid) { return "/tmp/TessikIPC_resultPipe-" + std::to_string(pid); }

// The iterator's own descriptor is counted too. That happens in both counts a test compares, so it
// cancels out.
int countDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Expects the one exception a failed channel construction or request gives.
template <class Body> void expectPeerError(Body &&body, const std::string &ending) {
    try {
        body();
        ADD_FAILURE() << "no exception; expected \"" << ending << "\"";
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kPeer) << e.getMessage();
        const std::string message = e.getMessage();
        EXPECT_TRUE(message.starts_with("System Error = ")) << message;
        EXPECT_TRUE(message.ends_with(ending)) << message;
    }
}

class PipeChannel : public testing::Test {
  protected:
    void SetUp() override {
        // Counted before the server is installed, so a descriptor left open by any later step
        // shows up in TearDown.
        m_descriptorsBefore = countDescriptors();
        m_server = m_applications.install("Server");
    }
    // Runs after the test body has returned, so clients held in local variables are already
    // released. Tests that put something at these paths by hand must remove it themselves.
    void TearDown() override {
        EXPECT_FALSE(std::filesystem::exists(messagePipeOf(getpid())));
        EXPECT_FALSE(std::filesystem::exists(resultPipeOf(getpid())));
        EXPECT_EQ(countDescriptors(), m_descriptorsBefore);
    }

    ClientRef connect(const std::string &settings, bool launchIfNeeded = true) const {
        return ClientRef(CInterProcessMessageClient::New(m_server.identifier(), peers::kPeerEventClass,
                                                         CSTR(settings.c_str()), launchIfNeeded));
    }
    // Starts the server ahead of any client, so that a following connection or forked child finds
    // it running and need not launch it.
    int launchServer() const {
        EXPECT_EQ(tessik::ProcessUtilities::LaunchApplicationByBundleID(m_server.identifier(), nullptr), noErr);
        return CTestApplications::waitForLaunch(m_server);
    }
    int serverPid() const {
        // Stays 0 when no such process is found; the lookup's own result is not examined.
        int pid = 0;
        tessik::ProcessUtilities::FindProcessWithBundleID(m_server.identifier(), &pid);
        return pid;
    }
    std::string serverLog() const {
        // Each call is a fresh round trip to the server, so this can be polled while waiting for a
        // line to appear. A null reply counts as an empty log.
        const CStringRef log =
            CMessagePipeString::Send(serverPid(), peers::kPeerMessageType, CSTR("log"), 30.0, nullptr);
        return log.isNull() ? "" : log->getUTF8Ptr();
    }
    // The newline pins the end of the line, so "startup 12" is not found in "startup 123". The
    // start is not pinned, and other text may come before it.
    bool serverLogContains(const std::string &line) const { return serverLog().find(line + "\n") != std::string::npos; }
    // A round trip of size bytes; the default server reverses them.
    static void expectReversed(const ClientRef &client, size_t size) {
        std::vector<char> buffer(size);
        for (size_t i = 0; i < size; ++i) {
            // The letters repeat after z: 16 bytes are a to p and must come back as p to a. The
            // size has to suit the connection's messageSize; settings that name none are used with
            // 16 bytes.
            buffer[i] = char('a' + i % 26);
        }
        std::vector<char> expected(buffer.rbegin(), buffer.rend());
        client->sendMessage(buffer.data(), size);
        EXPECT_EQ(buffer, expected);
    }

    CTestApplications m_applications;
    STestApplication m_server;
    int m_descriptorsBefore = 0;
};

TEST_F(PipeChannel, LaunchesTheServerOnDemandAndRoundTrips) {
    {
        const ClientRef client = connect("<peer messageSize=\"512\"/>");
        for (const std::string &path : {messagePipeOf(getpid()), resultPipeOf(getpid())}) {
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
            // Group and others must have no access, whatever the umask of the test process is.
            EXPECT_EQ(status.st_mode & 077, 0u);
        }
        expectReversed(client, 512);
        expectReversed(client, 512);
        EXPECT_TRUE(serverLogContains("startup " + std::to_string(getpid())));
        // Requests are numbered from 1 within the log, so this line shows that both round trips
        // reached the server.
        EXPECT_TRUE(serverLogContains("request 2"));
    }
    // Leaving the block released the client, which removes its FIFOs itself.
    EXPECT_FALSE(std::filesystem::exists(messagePipeOf(getpid())));
}

TEST_F(PipeChannel, ReplyIsTheHandlersBufferAlsoUnchanged) {
    const ClientRef client = connect("<peer messageSize=\"8\" transform=\"none\"/>");
    char buffer[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'};
    client->sendMessage(buffer, sizeof buffer);
    // The buffer has no terminator, so the length is given. With the transform off, the reply is
    // still copied back and equals the request.
    EXPECT_EQ(std::string(buffer, 8), "untouchd");
}

TEST_F(PipeChannel, NoServerAndNoLaunchFailsWithoutSending) {
    expectPeerError([&] { connect("<peer/>", false); }, kNoResponse);
    // Shows that the failed connection did not start the server after all.
    EXPECT_EQ(serverPid(), 0);
}

TEST_F(PipeChannel, RequestsAboveFiveHundredTwelveBytesAreRefusedUnsent) {
    const ClientRef client = connect("<peer messageSize=\"512\"/>");
    std::vector<char> buffer(513, 'x');
    // One byte above the limit. The size is checked before anything is sent, and the error is a
    // parameter error with code 0, not a channel failure.
    expectException([&] { client->sendMessage(buffer.data(), 513); }, tessik::kinds::kParam, 0,
                    "CPipeBasedIPCClient does not support > 512 bytes, message was 513 bytes");
    expectReversed(client, 512);
    EXPECT_TRUE(serverLogContains("request 1"));
    // The accepted round trip was request 1, so the refused one never reached the server and did
    // not disturb the connection.
    EXPECT_FALSE(serverLogContains("request 2"));
}

TEST_F(PipeChannel, StartupXmlThatIsNotOneElementFails) {
    launchServer();
    // In turn: an unclosed tag, an XML declaration before the element, two elements, and plain
    // text.
    for (const char *settings : {"<peer", "<?xml version=\"1.0\"?><peer/>", "<peer/><peer/>", "peer"}) {
        expectPeerError([&] { connect(settings); }, kNoResponse);
        // A constructor that fails must take its FIFOs away again, since no object is left to do
        // it later.
        EXPECT_FALSE(std::filesystem::exists(messagePipeOf(getpid()))) << settings;
    }
    expectPeerError(
        [&] { CInterProcessMessageClient::New(m_server.identifier(), peers::kPeerEventClass, CStringRef(), false); },
        kNoResponse);
    // The server must be free again after the failed startups.
    expectReversed(connect("<peer/>"), 16);
}

TEST_F(PipeChannel, SecondClientIsRefusedAsBusyAndALaterOneAccepted) {
    ClientRef first = connect("<peer finishAfter=\"1\"/>");
    // The second client needs a process of its own, because the FIFO names come from the process
    // id and would collide within one process.
    const pid_t second = fork();
    if (second == 0) {
        int code = 1;
        try {
            connect("<peer/>");
        } catch (const tessik::CException &e) {
            // The child reports by exit code: 0 for the expected refusal, 2 for another error, and
            // the initial 1 if it was accepted.
            code = std::string(e.getMessage()).ends_with(kNoResponse) ? 0 : 2;
        }
        // Leaves at once, without destructors or exit handlers, as the inherited fixture and test
        // run belong to the parent.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A busy server turns the client away before its handler sees the startup.
    EXPECT_FALSE(serverLogContains("startup " + std::to_string(second)));
    expectReversed(first, 16);
    first = nullptr;
    // The server ends the connection in its own time. Connecting before this line appears could be
    // refused as busy.
    ASSERT_TRUE(peers::waitUntil([&] { return serverLogContains("receive ended"); }));
    expectReversed(connect("<peer/>"), 16);
}

TEST_F(PipeChannel, TwoClientsStartingTogetherAreOneServedAndOneBusy) {
    // With the server already running, the two children compete only for the connection and not
    // over launching it.
    launchServer();
    // The refused client tells the served one, which holds the server until then.
    int refused[2];
    ASSERT_EQ(pipe(refused), 0);
    const auto client = [&] {
        try {
            const ClientRef channel = connect("<peer/>");
            expectReversed(channel, 16);
            pollfd entry{refused[0], POLLIN, 0};
            // Holds the channel until the other child has been refused, for at most 30 seconds. If
            // it ended sooner, the second client could be accepted as well and both would return
            // 0.
            poll(&entry, 1, 30000);
            // A failed expectation in a child is not seen by the parent, so it is turned into exit
            // code 2.
            return ::testing::Test::HasFailure() ? 2 : 0;
        } catch (const tessik::CException &e) {
            [[maybe_unused]] const ssize_t written = ::write(refused[1], "x", 1);
            return std::string(e.getMessage()).ends_with(kNoResponse) ? 10 : 3;
        }
    };
    std::vector<int> codes = peers::exitCodesOfChildren({client, client});
    // The parent closes its ends before TearDown counts the descriptors.
    close(refused[0]);
    close(refused[1]);
    // Either child may win, so the codes are compared in sorted order.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 10})) << "0: served; 10: refused as busy; 3: another failure; -1: hung";
}

TEST_F(PipeChannel, AFifoThatCannotBeMadeSaysWhatFailed) {
    const std::string result = resultPipeOf(getpid());
    // Creating a FIFO replaces a file or an older FIFO, but a directory cannot be unlinked, so it
    // stays and the creation fails with EEXIST.
    ASSERT_EQ(mkdir(result.c_str(), 0700), 0);
    // The FIFO error keeps its own kind, path and code rather than becoming the general peer
    // error.
    expectException([&] { connect("<peer/>", false); }, tessik::kinds::kFifo, EEXIST,
                    tessik::testing::systemErrorText(EEXIST) + "Failed to create pipe " + result);
    rmdir(result.c_str());
}

TEST_F(PipeChannel, HandlerFailureEndsTheConnectionWithStatusOne) {
    ClientRef client = connect("<peer failAt=\"2\"/>");
    expectReversed(client, 16);
    char buffer[16] = {};
    expectPeerError([&] { client->sendMessage(buffer, sizeof buffer); }, kNoResponse);
    // The failure reaches the client and the log independently, so the log is polled.
    ASSERT_TRUE(peers::waitUntil([&] { return serverLogContains("receive failed: refused request 2"); }));
    // After a handler failure endReceive is not called, unlike after the loss of a client.
    EXPECT_FALSE(serverLogContains("endReceive"));
    // A new client in this process would use the same FIFO paths, so the old one has to go first.
    client = nullptr;
    expectReversed(connect("<peer/>"), 16);
}

TEST_F(PipeChannel, AnyOtherStatusIsAnUnknownReason) {
    const ClientRef client = connect("<peer/>");
    // A status word of 2 waiting in the result FIFO before the request.
    const int result = CfifoPipe::open(CSTR(resultPipeOf(getpid()).c_str()));
    const int32_t two = 2;
    ASSERT_EQ(::write(result, &two, sizeof two), ssize_t(sizeof two));
    // The bytes survive this close because the client keeps the FIFO open. They are read ahead of
    // the server's own status.
    CfifoPipe::close(result);
    char buffer[16] = {};
    expectPeerError([&] { client->sendMessage(buffer, sizeof buffer); },
                    "IPC Server did not respond to message, unknown reason");
}

// The status word and the reply are one byte stream, however it arrives: two
// stray zero bytes waiting before the request become the start of the
// status word, which the server's answer completes, and the reply is the 16
// bytes after it.
TEST_F(PipeChannel, TheStatusAndReplyAreReadAcrossPieces) {
    const ClientRef client = connect("<peer/>");
    const int result = CfifoPipe::open(CSTR(resultPipeOf(getpid()).c_str()));
    ASSERT_EQ(::write(result, "\0\0", 2), 2);
    CfifoPipe::close(result);
    char buffer[] = "abcdefghijklmnop";
    client->sendMessage(buffer, 16);
    // The server adds a 4-byte zero status and 16 reply bytes to the 2 stray ones, 22 in all. The
    // client takes 4 as the status and 16 as the reply: the last two status bytes, then p to c.
    // The bytes "ba" stay in the FIFO, so this connection is not used again. The length is needed
    // because the literal begins with zero bytes.
    EXPECT_EQ(std::string(buffer, 16), std::string("\0\0ponmlkjihgfedc", 16));
}

TEST_F(PipeChannel, ServerKilledMidRequestIsNoticedWithinASecond) {
    const ClientRef client = connect("<peer/>");
    char buffer[16] = {'K'};
    const auto start = peers::Clock::now();
    expectPeerError([&] { client->sendMessage(buffer, sizeof buffer); }, kNoResponse);
    // sendMessage takes no time-out, so the client has to notice by itself that the server is
    // gone. The bound allows half a second beyond the one in the test's name.
    EXPECT_LT(peers::secondsSince(start), 1.5);
}

TEST_F(PipeChannel, ClientKilledMidConnectionIsNoticedWithinASecond) {
    launchServer();
    const pid_t client = fork();
    if (client == 0) {
        try {
            const ClientRef channel = connect("<peer/>");
            char buffer[16] = {};
            channel->sendMessage(buffer, sizeof buffer);
        } catch (const tessik::CException &) {
            // A child that fails to connect exits normally, so the WIFSIGNALED check below reports
            // it instead of taking it for a killed client.
            _exit(1);
        }
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The clock starts once waitpid has confirmed the child's death.
    const auto killed = peers::Clock::now();
    ASSERT_TRUE(
        peers::waitUntil([&] { return serverLogContains("receive failed: IPC Client did not send to message"); }));
    EXPECT_LT(peers::secondsSince(killed), 1.5);
    // Losing the client still calls endReceive, so the handler can finish its work.
    EXPECT_TRUE(serverLogContains("endReceive"));
    // The killed client could not remove its FIFOs.
    std::filesystem::remove(messagePipeOf(client));
    std::filesystem::remove(resultPipeOf(client));
    expectReversed(connect("<peer/>"), 16);
}

TEST_F(PipeChannel, EmptyStartupAnswerFailsAndLeavesTheServerFree) {
    // The empty text is the handler's answer to the startup. It counts as a refusal, so the
    // connection is not made.
    expectPeerError([&] { connect("<peer answer=\"\"/>"); }, kNoResponse);
    expectReversed(connect("<peer/>"), 16);
}

TEST_F(PipeChannel, MalformedStartupDocumentsAreRefused) {
    const int server = launchServer();
    const std::string self = std::to_string(getpid());
    // Builds the startup document by hand around the given pipes element, so the server can be
    // sent texts that the client would not produce.
    auto document = [&](const std::string &pipes) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><pipeBasedIPC>" + pipes +
               "<startupParameters><peer/></startupParameters></pipeBasedIPC>";
    };
    auto pipes = [](const std::string &pid, const std::string &message, const std::string &result) {
        return "<pipes client-pid=\"" + pid + "\" messagePipe=\"" + message + "\" resultPipe=\"" + result + "\"/>";
    };
    const std::string message = messagePipeOf(getpid());
    const std::string result = resultPipeOf(getpid());
    const tessik::testing::TemporaryFolder folder;
    const std::string elsewhere = folder / "fifo";
    // A private FIFO of the right kind, so that its location is the only thing wrong with it.
    mkfifo(elsewhere.c_str(), 0600);
    struct Case {
        const char *what;
        std::string text;
        const char *setUp; // what stands at the client's FIFO paths
    };
    // Each case breaks one thing. For client-pid 0 and -7 the paths are built from the same
    // number, so the names agree and only the id itself is at fault.
    const std::vector<Case> cases{
        {"not XML", "<pipeBasedIPC", "fifos"},
        {"no pipes", document(""), "fifos"},
        {"no client-pid", document("<pipes messagePipe=\"" + message + "\" resultPipe=\"" + result + "\"/>"), "fifos"},
        {"client-pid 0", document(pipes("0", messagePipeOf(0), resultPipeOf(0))), "fifos"},
        {"negative client-pid", document(pipes("-7", messagePipeOf(-7), resultPipeOf(-7))), "fifos"},
        {"FIFO elsewhere", document(pipes(self, elsewhere, result)), "fifos"},
        {"no FIFOs", document(pipes(self, message, result)), "none"},
        {"shared FIFOs", document(pipes(self, message, result)), "shared"},
        {"files", document(pipes(self, message, result)), "files"},
        {"no startupParameters", "<pipeBasedIPC>" + pipes(self, message, result) + "</pipeBasedIPC>", "fifos"},
    };
    for (const Case &c : cases) {
        for (const std::string &path : {message, result}) {
            // Clears what the previous case left, so each case starts from an empty path.
            std::filesystem::remove(path);
            if (std::strcmp(c.setUp, "files") == 0) {
                std::ofstream(path) << "x";
                // Private like a proper FIFO, so only the file type is wrong.
                chmod(path.c_str(), 0600);
            } else if (std::strcmp(c.setUp, "none") != 0) {
                mkfifo(path.c_str(), 0600);
                // chmod sets the mode exactly; mkfifo alone would let the umask reduce it.
                chmod(path.c_str(), std::strcmp(c.setUp, "shared") == 0 ? 0666 : 0600);
            }
        }
        // Every case gives the same error code and text, so the sender does not learn which check
        // failed.
        expectException(
            [&] { CMessagePipeString::Send(server, peers::kPeerEventClass, CSTR(c.text.c_str()), 30.0, nullptr); },
            tessik::kinds::kPeer, -9074, tessik::testing::systemErrorText(-9074));
        // The document is refused before the handler is asked to start up.
        EXPECT_FALSE(serverLogContains("startup " + self)) << c.what;
    }
    // The hand-made FIFOs go before the closing round trip, in which a real client makes its own
    // at these paths.
    std::filesystem::remove(message);
    std::filesystem::remove(result);
    expectReversed(connect("<peer/>"), 16);
}

// The smallest handler that a server accepts. Only the message size varies, since the server reads
// it from the base class field when it is created; no client connects here, so the other answers
// play no part.
class TestHandler : public tessik::CInterProcessMessageBaseHandler {
  public:
    explicit TestHandler(uint32_t size) { m_messageSize = size; }
    CStringRef handleStartup(const tessik::CXMLServiceRef &, long) override { return CSTR("ok"); }
    bool isFinished() override { return true; }
    void endReceive() override {}
    void handleMessage(void *) override {}
};

// Needs no installed server application, so it stands outside the fixture. Sizes 513 and 512 mark
// the two sides of the limit.
TEST(PipeChannelServer, RefusesLargeMessagesAndCallsWithoutAClient) {
    expectException([] { tessik::CInterProcessMessageServer::New(peers::kPeerEventClass, new TestHandler(513)); },
                    tessik::kinds::kParam, 0,
                    "CPipeBasedIPCServer does not support > 512 bytes, message size was 513 bytes");
    expectException([] { tessik::CInterProcessMessageServer::New(peers::kPeerEventClass, nullptr); },
                    tessik::kinds::kNullPointer, 0, "Error: handler is null!");
    const tessik::CSharedObjectRef<tessik::CInterProcessMessageServer> server(
        tessik::CInterProcessMessageServer::New(peers::kPeerEventClass, new TestHandler(512)));
    // Without a client the call throws at once instead of waiting for one to arrive.
    expectException([&] { server->beginMessageReceive(); }, tessik::kinds::kParam, 0,
                    "beginMessageReceive called with no client connected");
}

} // namespace
