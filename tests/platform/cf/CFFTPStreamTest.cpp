#include "platform/cf/CFFTPStream.h"

#include "platform/internal/ScopedRef.h"
#include "tests/support/FTPWaits.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/ScriptedFTPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

using platform::ScopedRef;
using tessik::testing::ScriptedFTPServer;
using Commands = std::vector<std::string>;

// Found by argument lookup, so at the stream error's own (global) scope.
inline bool operator==(const CFStreamError &a, const CFStreamError &b) {
    return a.domain == b.domain && a.error == b.error;
}

inline void PrintTo(const CFStreamError &error, std::ostream *out) {
    *out << "{" << error.domain << ", " << error.error << "}";
}

namespace {

ScopedRef<CFWriteStreamRef> streamFor(const std::string &url) {
    const ScopedRef<CFStringRef> text(CFStringCreateWithCString(nullptr, url.c_str(), kCFStringEncodingUTF8));
    const ScopedRef<CFURLRef> parsed(CFURLCreateWithString(nullptr, text.get(), nullptr));
    EXPECT_NE(parsed.get(), nullptr) << url;
    return ScopedRef<CFWriteStreamRef>(parsed.get() != nullptr ? CFWriteStreamCreateWithFTPURL(nullptr, parsed.get())
                                                               : nullptr);
}

std::string urlOf(const ScriptedFTPServer &server, const std::string &path = "/up/file.bin") {
    return "ftp://tessik:secret@127.0.0.1:" + std::to_string(server.port()) + path;
}

constexpr CFStreamError kNoError{0, 0};

CFStreamError posixError(int error) { return CFStreamError{kCFStreamErrorDomainPOSIX, error}; }

CFStreamError ftpError(int code) { return CFStreamError{kCFStreamErrorDomainFTP, code}; }

// Uploads the pieces, one write each, and closes; answers where the first
// failure came (the write it ended, or pieces.size() for the close) and the
// stream's error after the close.
struct Outcome {
    size_t failedAt;
    CFStreamError error;
};

Outcome upload(CFWriteStreamRef stream, const std::vector<std::string> &pieces) {
    EXPECT_TRUE(CFWriteStreamOpen(stream));
    size_t failedAt = pieces.size();
    for (size_t i = 0; i < pieces.size() && failedAt == pieces.size(); ++i) {
        const CFIndex written =
            CFWriteStreamWrite(stream, reinterpret_cast<const UInt8 *>(pieces[i].data()), CFIndex(pieces[i].size()));
        if (written < 0) {
            failedAt = i;
        } else {
            EXPECT_EQ(written, CFIndex(pieces[i].size()));
        }
    }
    CFWriteStreamClose(stream);
    return Outcome{failedAt, CFWriteStreamGetError(stream)};
}

TEST(CFFTPStreamTest, CreationRefusesURLsThatCannotMakeAnUpload) {
    const char *refused[] = {
        "http://u:p@127.0.0.1/x",
        "ftp:///x",
        "ftp://u:p@127.0.0.1",
        "ftp://u%0D:p@127.0.0.1/x",
        "ftp://u:p%0A@127.0.0.1/x",
        "ftp://u:p@127.0.0.1/a%00b",
        "ftp://u:p@127.0.0.1/a%0D%0ADELE%20b",
    };
    for (const char *url : refused) {
        EXPECT_EQ(streamFor(url).get(), nullptr) << url;
    }
    for (const char *url : {"ftp://u:p@127.0.0.1/x", "ftp://127.0.0.1:2121/x", "FTP://u@[::1]/a%20b"}) {
        EXPECT_NE(streamFor(url).get(), nullptr) << url;
    }
}

TEST(CFFTPStreamTest, OnlyTheLegacyBehaviourPropertyIsAccepted) {
    const ScopedRef<CFWriteStreamRef> stream = streamFor("ftp://u:p@127.0.0.1/x");
    const ScopedRef<CFStringRef> other(CFStringCreateWithCString(nullptr, "kOther", kCFStringEncodingUTF8));
    EXPECT_TRUE(CFWriteStreamSetProperty(stream.get(), kFTPStreamPropertyLegacyBehaviour, nullptr));
    EXPECT_FALSE(CFWriteStreamSetProperty(stream.get(), other.get(), nullptr));
}

TEST(CFFTPStreamConcurrency, TheBytesArriveInOrderThroughTheDialogue) {
    ScriptedFTPServer server;
    const ScopedRef<CFWriteStreamRef> stream = streamFor(urlOf(server, "/up/a%20b%25.bin"));
    const Outcome outcome = upload(stream.get(), {"hello", std::string(100000, 'x'), "world"});
    EXPECT_EQ(outcome.error, kNoError);
    ASSERT_TRUE(server.waitForSessions(1));
    EXPECT_EQ(server.commands(),
              (Commands{"USER tessik", "PASS secret", "TYPE I", "EPSV", "STOR /up/a b%.bin", "QUIT"}));
    EXPECT_EQ(server.stored(), "hello" + std::string(100000, 'x') + "world");
}

TEST(CFFTPStreamConcurrency, NothingWrittenStoresAnEmptyFile) {
    ScriptedFTPServer server;
    const ScopedRef<CFWriteStreamRef> stream = streamFor("ftp://127.0.0.1:" + std::to_string(server.port()) + "/e");
    EXPECT_EQ(upload(stream.get(), {}).error, kNoError);
    ASSERT_TRUE(server.waitForSessions(1));
    EXPECT_EQ(server.commands(), (Commands{"USER anonymous", "PASS ", "TYPE I", "EPSV", "STOR /e", "QUIT"}));
    EXPECT_EQ(server.storedCount(), 0);
}

TEST(CFFTPStreamConcurrency, PassiveModeConnectsToTheControlPeerNotToTheAnnouncedAddress) {
    ScriptedFTPServer::Script script;
    script.epsvReply = 500;
    ScriptedFTPServer server(script);
    const ScopedRef<CFWriteStreamRef> stream = streamFor(urlOf(server));
    EXPECT_EQ(upload(stream.get(), {"data"}).error, kNoError);
    ASSERT_TRUE(server.waitForSessions(1));
    EXPECT_EQ(server.commands(),
              (Commands{"USER tessik", "PASS secret", "TYPE I", "EPSV", "PASV", "STOR /up/file.bin", "QUIT"}));
    EXPECT_EQ(server.stored(), "data");
}

TEST(CFFTPStreamConcurrency, EachRefusalOrFailureIsTheStreamsError) {
    const tessik::testing::FTPWaits shortWaits({2000, 300});
    struct Case {
        const char *name;
        void (*change)(ScriptedFTPServer::Script &);
        size_t failedAt; // 2: at the close
        CFStreamError error;
    };
    const Case cases[] = {
        {"user refused", [](ScriptedFTPServer::Script &s) { s.userReply = 530; }, 0, ftpError(530)},
        {"login at USER", [](ScriptedFTPServer::Script &s) { s.userReply = 230; }, 2, kNoError},
        {"password refused", [](ScriptedFTPServer::Script &s) { s.passReply = 530; }, 0, ftpError(530)},
        {"STOR refused", [](ScriptedFTPServer::Script &s) { s.storReply = 553; }, 0, ftpError(553)},
        {"STOR answered 125", [](ScriptedFTPServer::Script &s) { s.storReply = 125; }, 2, kNoError},
        {"final reply 451", [](ScriptedFTPServer::Script &s) { s.finalReply = 451; }, 2, ftpError(451)},
        {"final reply 552", [](ScriptedFTPServer::Script &s) { s.finalReply = 552; }, 2, ftpError(552)},
        {"final reply 250", [](ScriptedFTPServer::Script &s) { s.finalReply = 250; }, 2, kNoError},
        {"no final reply", [](ScriptedFTPServer::Script &s) { s.finalReply = 0; }, 2, posixError(ETIMEDOUT)},
        {"silent greeting", [](ScriptedFTPServer::Script &s) { s.greeting.clear(); }, 0, posixError(ETIMEDOUT)},
        {"no FTP reply", [](ScriptedFTPServer::Script &s) { s.greeting = "hello\r\n"; }, 0, posixError(EPROTO)},
        {"a reply over 64 KiB",
         [](ScriptedFTPServer::Script &s) {
             s.greeting.clear();
             for (int i = 0; i < 1000; ++i) {
                 s.greeting += "220-" + std::string(70, 'a') + "\r\n";
             }
             s.greeting += "220 ready\r\n";
         },
         0, posixError(EMSGSIZE)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = tessik::testing::openDescriptorCount();
        {
            ScriptedFTPServer::Script script;
            c.change(script);
            ScriptedFTPServer server(script);
            const ScopedRef<CFWriteStreamRef> stream = streamFor(urlOf(server));
            const Outcome outcome = upload(stream.get(), {"first", "second"});
            EXPECT_EQ(outcome.failedAt, c.failedAt);
            EXPECT_EQ(outcome.error, c.error);
            if (c.error.error != 0) {
                const UInt8 byte = 0;
                EXPECT_EQ(CFWriteStreamWrite(stream.get(), &byte, 1), -1) << "the failure stays";
            }
        }
        EXPECT_EQ(tessik::testing::openDescriptorCount(), descriptors) << "every connection is closed";
    }
}

TEST(CFFTPStreamConcurrency, AConnectionThatCannotBeMadeIsTheStreamsError) {
    // Only the connect time-out is short: a connect that waited as long as
    // the other waits would outlast the test run.
    const tessik::testing::FTPWaits shortConnect({200, tessik::testing::kEndlessWaits.waitMilliseconds});
    int port;
    {
        ScriptedFTPServer gone;
        port = gone.port();
    }
    const ScopedRef<CFWriteStreamRef> refused = streamFor("ftp://u:p@127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_EQ(upload(refused.get(), {"data"}).error, posixError(ECONNREFUSED));

    // A listener whose backlog is full drops new connection requests, so a
    // connect waits.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const ScopedRef<CFWriteStreamRef> unanswered =
        streamFor("ftp://u:p@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
    EXPECT_EQ(upload(unanswered.get(), {"data"}).error, posixError(ETIMEDOUT));
    close(queued);
    close(listener);
}

TEST(CFFTPStreamConcurrency, WakingUpEndsABlockedWriteAndEveryLaterOne) {
    const tessik::testing::FTPWaits endless(tessik::testing::kEndlessWaits);
    for (bool holdData : {false, true}) {
        SCOPED_TRACE(holdData ? "sending data" : "waiting for the greeting");
        ScriptedFTPServer::Script script;
        if (holdData) {
            script.holdData = true;
        } else {
            script.greeting.clear();
        }
        ScriptedFTPServer server(script);
        const ScopedRef<CFWriteStreamRef> stream = streamFor(urlOf(server));
        ASSERT_TRUE(CFWriteStreamOpen(stream.get()));
        const std::string chunk(1 << 20, 'x');
        auto writer = std::async(std::launch::async, [&] {
            for (;;) {
                if (CFWriteStreamWrite(stream.get(), reinterpret_cast<const UInt8 *>(chunk.data()),
                                       CFIndex(chunk.size())) < 0) {
                    return;
                }
            }
        });
        ASSERT_TRUE(server.waitForConnections(1));
        CFWriteStreamWakeUp(stream.get());
        writer.get();
        EXPECT_EQ(CFWriteStreamGetError(stream.get()), posixError(ECANCELED));
        CFWriteStreamClose(stream.get());
        EXPECT_EQ(CFWriteStreamGetError(stream.get()), posixError(ECANCELED));
    }
}

} // namespace
