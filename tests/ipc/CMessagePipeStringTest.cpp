#include "tessik/ipc/CMessagePipeString.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/ipc/CfifoPipe.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/peers/PeerProtocol.h"
#include "tests/peers/TestApplications.h"
#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tessik::CSTR;
using tessik::CString;
using tessik::CStringRef;
using tessik::testing::expectException;
using tessik::testing::systemErrorText;

namespace {

constexpr uint32_t kType = 0x54657374; // 'Test'
// For sends that should succeed: long enough for a loaded machine.
constexpr double kGenerousTimeout = 60.0;
// Long enough for at least one tick of the half-second timer.
constexpr double kRunLoopPass = 0.6;

using Answer = std::function<CStringRef(const CStringRef &)>;

class CFunctionHandler : public CMessagePipeStringHandler {
  public:
    explicit CFunctionHandler(Answer answer) : m_answer(std::move(answer)) {}
    CStringRef sendMessage(const CStringRef &request) override { return m_answer(request); }

  private:
    Answer m_answer;
};

CStringRef utf8(const std::string &text) { return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8)); }

std::string textOf(const CStringRef &text) { return text.isNull() ? "(null)" : text->getUTF8Ptr(); }

std::string pipeName(const char *word, int pid = -1) {
    return CMessagePipeString::CreatePipeNameFor(kType, word, pid)->getCharPtr();
}

int countDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

void runLoopFor(double seconds) { CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false); }

// A receiver in a forked child that runs its run loop for at most a minute.
class CReceiverChild {
  public:
    explicit CReceiverChild(Answer answer) {
        m_pid = fork();
        if (m_pid == 0) {
            tessik::CSharedObjectRef<CMessagePipeString> receiver(
                new CMessagePipeString(kType, new CFunctionHandler(std::move(answer))));
            runLoopFor(60.0);
            _exit(0);
        }
        EXPECT_GT(m_pid, 0);
        EXPECT_TRUE(peers::waitUntil([this] { return CfifoPipe::exists(CSTR(pipeName("reply", m_pid).c_str())); }));
    }
    CReceiverChild(const CReceiverChild &) = delete;
    CReceiverChild &operator=(const CReceiverChild &) = delete;
    ~CReceiverChild() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // Killed, the child could not remove its FIFOs.
        std::filesystem::remove(pipeName("message", m_pid));
        std::filesystem::remove(pipeName("reply", m_pid));
    }
    int pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

// Raw frames written to and read from an in-process receiver's FIFOs.
class MessagePipe : public testing::Test {
  protected:
    void SetUp() override {
        CFRunLoopGetCurrent(); // the thread's run loop keeps a descriptor of its own
        m_descriptorsBefore = countDescriptors();
    }
    void TearDown() override {
        if (m_receiver) {
            CfifoPipe::close(m_request);
            CfifoPipe::close(m_reply);
        }
        m_receiver = nullptr;
        EXPECT_EQ(countDescriptors(), m_descriptorsBefore);
    }

    void startReceiver(Answer answer) {
        m_receiver = new CMessagePipeString(kType, new CFunctionHandler(std::move(answer)));
        m_request = CfifoPipe::open(CSTR(pipeName("message").c_str()));
        m_reply = CfifoPipe::open(CSTR(pipeName("reply").c_str()));
    }
    void writeRaw(const void *bytes, size_t length) const {
        ASSERT_EQ(::write(m_request, bytes, length), ssize_t(length));
    }
    void writeFrame(const std::string &text) const {
        const int32_t length = int32_t(text.size());
        writeRaw(&length, sizeof length);
        writeRaw(text.data(), text.size());
    }
    bool replyWaiting() const {
        pollfd entry{m_reply, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }
    bool requestWaiting() const {
        pollfd entry{m_request, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }
    // The reply frame's length word and text.
    std::pair<int32_t, std::string> readReply() const {
        int32_t length = -1;
        EXPECT_EQ(CfifoPipe::read(m_reply, &length, sizeof length, 1.0, false), 0);
        std::string text(size_t(std::max(length, 0)), '\0');
        if (length > 0) {
            EXPECT_EQ(CfifoPipe::read(m_reply, text.data(), text.size(), 1.0, false), 0);
        }
        return {length, text};
    }

    tessik::CSharedObjectRef<CMessagePipeString> m_receiver;
    int m_request = -1;
    int m_reply = -1;
    int m_descriptorsBefore = 0;
};

TEST(MessagePipeNames, FollowTheFormat) {
    EXPECT_STREQ(CMessagePipeString::CreatePipeNameFor(255, "message", 812)->getCharPtr(),
                 "/var/tmp/Tessik-pipedmessage-ff-812-message");
    EXPECT_STREQ(CMessagePipeString::CreatePipeNameFor(255, "reply", 812)->getCharPtr(),
                 "/var/tmp/Tessik-pipedmessage-ff-812-reply");
    EXPECT_EQ(pipeName("reply"), "/var/tmp/Tessik-pipedmessage-54657374-" + std::to_string(getpid()) + "-reply");
}

TEST_F(MessagePipe, ReceiverOwnsTwoPrivateFifos) {
    const mode_t mask = umask(0);
    umask(mask);
    {
        tessik::CSharedObjectRef<CMessagePipeString> receiver(
            new CMessagePipeString(kType, new CFunctionHandler([](const CStringRef &) { return CStringRef(); })));
        for (const char *word : {"message", "reply"}) {
            struct stat status {};
            ASSERT_EQ(stat(pipeName(word).c_str(), &status), 0) << word;
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0600 & ~mask);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(pipeName("message")));
    EXPECT_FALSE(std::filesystem::exists(pipeName("reply")));
}

TEST_F(MessagePipe, FailedConstructionLeavesNothingBehind) {
    const std::string reply = pipeName("reply");
    ASSERT_EQ(mkdir(reply.c_str(), 0700), 0);
    expectException([] { CMessagePipeString(kType, nullptr); }, tessik::kinds::kFifo, EEXIST,
                    systemErrorText(EEXIST) + "Failed to create pipe " + reply);
    rmdir(reply.c_str());
    EXPECT_FALSE(std::filesystem::exists(pipeName("message")));
}

TEST_F(MessagePipe, FramesCarryUtf8WithAHostOrderLength) {
    std::vector<std::string> requests;
    startReceiver([&](const CStringRef &request) {
        requests.push_back(textOf(request));
        EXPECT_EQ(request->getLength(), 5);
        return utf8("ok \xc3\xbc");
    });
    writeFrame("caf\xc3\xa9s");
    runLoopFor(kRunLoopPass);
    EXPECT_EQ(requests, std::vector<std::string>{"caf\xc3\xa9s"});
    EXPECT_EQ(readReply(), std::make_pair(int32_t(5), std::string("ok \xc3\xbc")));
}

TEST_F(MessagePipe, EmptyRequestIsNullAndNullReplyIsEmpty) {
    std::vector<std::string> requests;
    startReceiver([&](const CStringRef &request) {
        requests.push_back(textOf(request));
        return CStringRef();
    });
    writeFrame("");
    runLoopFor(kRunLoopPass);
    EXPECT_EQ(requests, (std::vector<std::string>{"(null)"}));
    EXPECT_EQ(readReply(), std::make_pair(int32_t(0), std::string()));
}

TEST_F(MessagePipe, OneRequestPerTick) {
    std::vector<double> times;
    const auto start = peers::Clock::now();
    startReceiver([&](const CStringRef &request) {
        times.push_back(peers::secondsSince(start));
        return request;
    });
    writeFrame("one");
    writeFrame("two");
    // One pass: the first tick, due at once, serves one request only.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_LT(times[0], 0.3);
    EXPECT_TRUE(requestWaiting());
    // The next tick comes within half a second.
    runLoopFor(kRunLoopPass);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_LT(times[1] - times[0], 0.8);
    EXPECT_EQ(readReply().second, "one");
    EXPECT_EQ(readReply().second, "two");
}

TEST_F(MessagePipe, BadRequestsNeverStopTheReceiver) {
    auto lengthWord = [](int32_t length) { return std::string(reinterpret_cast<const char *>(&length), 4); };
    auto printedError = [](int error) {
        return "error on pipe " + pipeName("message") + " " + std::to_string(error) + "\n";
    };
    struct Case {
        const char *what;
        std::string frame;   // written raw
        bool failureReplied; // "MESSAGE HANDLER FAILED" comes back, else nothing
        std::string printed;
        double runSeconds;
    };
    const std::vector<Case> cases{
        {"handler throws CException", lengthWord(5) + "throw", true, "", kRunLoopPass},
        {"handler throws std::exception", lengthWord(3) + "std", true, "", kRunLoopPass},
        {"not UTF-8", lengthWord(2) + "\xff\xfe", true, "", kRunLoopPass},
        {"longer than 16 MiB", lengthWord(16 * 1024 * 1024 + 1) + "junk", true, printedError(EMSGSIZE), kRunLoopPass},
        {"negative length", lengthWord(-3) + lengthWord(4) + "next", true, printedError(EBADMSG), kRunLoopPass},
        {"short chunk", lengthWord(100) + "only ten..", false, printedError(EIO), kRunLoopPass},
        {"stalls after the length", lengthWord(100), false, printedError(ETIMEDOUT), 3.2},
    };
    startReceiver([](const CStringRef &request) -> CStringRef {
        if (textOf(request) == "throw") {
            tessik::CParamException(tessik::CException::kParamError, "refused").Throw();
        }
        if (textOf(request) == "std") {
            throw std::runtime_error("refused");
        }
        return request;
    });
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        writeRaw(c.frame.data(), c.frame.size());
        runLoopFor(c.runSeconds);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_FALSE(requestWaiting()) << c.what;
        if (c.failureReplied) {
            EXPECT_EQ(readReply().second, "MESSAGE HANDLER FAILED") << c.what;
        }
        EXPECT_FALSE(replyWaiting()) << c.what;
        writeFrame("next");
        runLoopFor(kRunLoopPass);
        EXPECT_EQ(readReply().second, "next") << c.what;
    }
}

TEST(MessagePipeSend, RoundTripsThroughAnotherProcess) {
    CReceiverChild child([](const CStringRef &request) {
        if (request.isNull()) {
            return CStringRef();
        }
        std::string text = textOf(request);
        return utf8(std::string(text.rbegin(), text.rend()));
    });
    for (size_t size : {size_t(1), size_t(512), size_t(1300), size_t(200000)}) {
        std::string message(size, 'a');
        message.back() = 'z';
        const CStringRef reply = CMessagePipeString::Send(child.pid(), kType, utf8(message), kGenerousTimeout, nullptr);
        ASSERT_FALSE(reply.isNull()) << size;
        EXPECT_EQ(textOf(reply), std::string(message.rbegin(), message.rend())) << size;
    }
    EXPECT_TRUE(CMessagePipeString::Send(child.pid(), kType, utf8(""), kGenerousTimeout, nullptr).isNull());
}

TEST(MessagePipeSend, HandlerFailureIsAPeerError) {
    CReceiverChild child([](const CStringRef &) -> CStringRef { throw std::runtime_error("no"); });
    expectException([&] { CMessagePipeString::Send(child.pid(), kType, utf8("x"), kGenerousTimeout, nullptr); },
                    tessik::kinds::kPeer, -9074, systemErrorText(-9074));
}

TEST(MessagePipeSend, ReceiverThatNeverRegistersTimesOut) {
    const auto start = peers::Clock::now();
    expectException([] { CMessagePipeString::Send(getppid(), kType, utf8("x"), 1.0, nullptr); }, tessik::kinds::kParam,
                    0, "Timed out, server application never registered to receive message");
    EXPECT_GE(peers::secondsSince(start), 1.9);
}

TEST(MessagePipeSend, ReceiverKilledMidRequestIsNoticed) {
    CReceiverChild child([](const CStringRef &) -> CStringRef {
        kill(getpid(), SIGKILL);
        return CStringRef();
    });
    const auto start = peers::Clock::now();
    expectException([&] { CMessagePipeString::Send(child.pid(), kType, utf8("x"), 60.0, nullptr); },
                    tessik::kinds::kPeer, ESRCH,
                    systemErrorText(ESRCH) + "Message pipe receiver did not answer, receiver process is gone");
    // Well before the 60 s time-out: the death, not the time, ended the wait.
    EXPECT_LT(peers::secondsSince(start), 30.0);
}

TEST(MessagePipeSend, SlowReceiverTimesOutAndItsLateReplyIsNotTakenForTheNext) {
    CReceiverChild child([](const CStringRef &request) {
        if (textOf(request) == "slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        return request;
    });
    const auto start = peers::Clock::now();
    expectException([&] { CMessagePipeString::Send(child.pid(), kType, utf8("slow"), 0.5, nullptr); },
                    tessik::kinds::kPeer, ETIMEDOUT,
                    systemErrorText(ETIMEDOUT) + "Message pipe receiver did not answer, time-out passed");
    EXPECT_LT(peers::secondsSince(start), 1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(textOf(CMessagePipeString::Send(child.pid(), kType, utf8("fast"), kGenerousTimeout, nullptr)), "fast");
}

TEST(MessagePipeSend, ConcurrentSendersEachGetTheirOwnReplies) {
    CReceiverChild child([](const CStringRef &request) { return request; });
    std::vector<std::function<int()>> senders;
    for (int sender = 0; sender < 8; ++sender) {
        senders.emplace_back([&child, sender] {
            for (int request = 0; request < 3; ++request) {
                const std::string text = "sender " + std::to_string(sender) + " request " + std::to_string(request);
                if (textOf(CMessagePipeString::Send(child.pid(), kType, utf8(text), kGenerousTimeout, nullptr)) !=
                    text) {
                    return 1;
                }
            }
            return 0;
        });
    }
    EXPECT_EQ(peers::exitCodesOfChildren(senders), std::vector<int>(8, 0))
        << "1: another sender's reply; 99: a failed send; -1: a sender that hung";
}

TEST(MessagePipeSend, ASenderWhoseReplyIsStolenReturnsWithinItsTimeOut) {
    CReceiverChild child([](const CStringRef &request) { return request; });
    const std::string reply = pipeName("reply", child.pid());
    const double timeout = 2.0;
    // Thieves waiting on the reply FIFO as the sender does, which end with an
    // alarm: when the reply comes, all are woken and race for its bytes.
    const auto thief = [&] {
        alarm(unsigned(2 * timeout));
        const int fd = CfifoPipe::open(CSTR(reply.c_str()));
        CfifoPipe::iomode(fd, false);
        char scrap[4096];
        for (pollfd entry{fd, POLLIN, 0};; entry.revents = 0) {
            poll(&entry, 1, -1);
            [[maybe_unused]] const ssize_t taken = ::read(fd, scrap, sizeof scrap);
        }
        return 0;
    };
    const auto sender = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = peers::Clock::now();
        try {
            CMessagePipeString::Send(child.pid(), kType, utf8("mine"), timeout, nullptr);
        } catch (const tessik::CException &) {
        }
        return peers::secondsSince(start) < timeout + 1.0 ? 0 : 2;
    };
    const std::vector<int> codes = peers::exitCodesOfChildren({thief, thief, thief, sender});
    EXPECT_EQ(codes[3], 0) << "2: returned late; -1: hung";
}

TEST(MessagePipeSend, RefusesANullOrOversizedMessage) {
    expectException([] { CMessagePipeString::Send(getpid(), kType, CStringRef(), 1.0, nullptr); },
                    tessik::kinds::kNullPointer, 0, "Error: this is null!");
    const std::string huge(16 * 1024 * 1024 + 1, 'x');
    expectException([&] { CMessagePipeString::Send(getpid(), kType, utf8(huge), 1.0, nullptr); }, tessik::kinds::kParam,
                    0, "message of 16777217 bytes is longer than the 16 MiB a message pipe carries");
}

} // namespace

namespace {

TEST(MessagePipeSendByBundle, FindsOrLaunchesTheReceiver) {
    peers::CTestApplications applications;
    const peers::STestApplication peer = applications.install("Peer");
    const auto start = peers::Clock::now();
    expectException(
        [&] {
            CMessagePipeString::Send(peer.identifier(), false, peers::kPeerMessageType, utf8("x"), kGenerousTimeout,
                                     nullptr);
        },
        tessik::kinds::kParam, 0, "Failed to find app for bundle " + peer.bundleID);
    EXPECT_LT(peers::secondsSince(start), 1.0);
    EXPECT_EQ(textOf(CMessagePipeString::Send(peer.identifier(), true, peers::kPeerMessageType, utf8("hello"), 10.0,
                                              nullptr)),
              "echo:hello");
    // Running now: found without a second launch.
    EXPECT_EQ(textOf(CMessagePipeString::Send(peer.identifier(), false, peers::kPeerMessageType, utf8("again"), 10.0,
                                              nullptr)),
              "echo:again");
    EXPECT_EQ(peers::processesRunningFrom(peer).size(), 1u);
}

TEST(MessagePipeSendByBundle, LaunchFailuresAndNullIdentifiers) {
    peers::CTestApplications applications;
    expectException(
        [] { CMessagePipeString::Send(CSTR("org.tessik.test.nobody"), true, kType, utf8("x"), 1.0, nullptr); },
        tessik::kinds::kParam, kLSApplicationNotFoundErr,
        "error: Failed to launch app for bundle org.tessik.test.nobody");
    expectException([] { CMessagePipeString::Send(CStringRef(), true, kType, utf8("x"), 1.0, nullptr); },
                    tessik::kinds::kNullPointer, 0, "Error: bundleID is null!");
}

} // namespace
