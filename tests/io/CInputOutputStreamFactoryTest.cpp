#include "tessik/io/CInputOutputStream.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/io/internal/CDummyStream.h"
#include "tessik/io/internal/CFileStream.h"
#include "tessik/io/internal/CSocketStream.h"
#include "tessik/networking/CSocketListener.h"

#include "tests/io/support/StreamTestSupport.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

using tessik::testing::thrown;

using stream_test::fileURL;
using stream_test::modeOf;
using stream_test::urlOf;
using tessik::CInputOutputStream;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;
using tessik::testing::TemporaryFolder;

namespace {

CInputOutputStreamRef make(const std::string &url, bool deferred = false) {
    return CInputOutputStream::NewInputOutput(urlOf(url), modeOf(CIOStreamMode::kRead), deferred);
}

CInputOutputStreamRef makeFromPlatformURL(const std::string &url) {
    const platform::ScopedRef<CFURLRef> platform(
        CFURLCreateWithString(nullptr, tessik::CSTR(url.c_str())->getStringRef(), nullptr));
    return CInputOutputStream::NewInputOutput(platform.get(), modeOf(CIOStreamMode::kRead));
}

} // namespace

TEST(StreamFactory, TheSchemePicksTheKind) {
    TemporaryFolder folder;
    stream_test::writeFile(folder.file("f"), "x");
    EXPECT_NE(dynamic_cast<CFileStream *>(make("file://" + folder.file("f")).get()), nullptr);
    EXPECT_NE(dynamic_cast<CFileStream *>(makeFromPlatformURL("file://" + folder.file("f")).get()), nullptr);
    EXPECT_NE(dynamic_cast<CDummyStream *>(make("dummy://5").get()), nullptr);

    tessik::CSharedObjectRef<tessik::CSocketListener> listener(new tessik::CSocketListener(0, 5, true));
    const std::string tcp = "tcp://127.0.0.1:" + std::to_string(listener->getInetPort());
    EXPECT_NE(dynamic_cast<CSocketStream *>(make(tcp).get()), nullptr);
    EXPECT_NE(dynamic_cast<CSocketStream *>(makeFromPlatformURL(tcp).get()), nullptr);
}

TEST(StreamFactory, ADummyURLGivesItsNumberAsTheSize) {
    const struct {
        const char *url;
        long long size;
    } cases[] = {
        {"dummy://1000", 1000}, {"dummy://0", 0},      {"dummy://", 0},   {"dummy://abc", 0},
        {"dummy://-5", 0},      {"dummy://12abc", 12}, {"dummy:///7", 0}, {"dummy://99999999999", 2147483647},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.url)->streamSize(), c.size) << c.url;
    }
}

TEST(StreamFactory, OtherSchemesAndBadURLsAreRefused) {
    const struct {
        const char *url;
        std::string message;
    } cases[] = {
        {"TCP://127.0.0.1:2000", "0x01000000 unsupported protocol (not tcp, dummy or file) [got 'TCP']"},
        {"ftp://host/file", "0x01000000 unsupported protocol (not tcp, dummy or file) [got 'ftp']"},
        {"dummy:5", "0x01000000 provided string cannot be decomposed (bad url format) = 'dummy:5'"},
        {"/relative/path", "0x01000000 source and dest names must be urls: 'tcp://a.b.c.d:port' or 'file://(full "
                           "path)'. Got '/relative/path'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thrown([&] { make(c.url); }), c.message) << c.url;
    }
    EXPECT_EQ(thrown([] { makeFromPlatformURL("ftp://host/file"); }),
              "0x01000000 unsupported protocol (not tcp, dummy or file) [got 'ftp']");
    EXPECT_EQ(thrown([] { CInputOutputStream::NewInputOutput(CFURLRef(nullptr), modeOf(CIOStreamMode::kRead)); }),
              "0x02000000 Error: urlRef is null!");
}

TEST(StreamFactory, NoMessageShowsAPassword) {
    const char *urls[] = {
        "//user:secret@host/path",
        "ftp://user:secret@host/path",
        "tcp://user:secret@host:2000",
        "tcp://user:secret@10.0.0.1:80",
    };
    for (const char *url : urls) {
        const std::string message = thrown([&] { make(url); });
        EXPECT_NE(message, "no exception") << url;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

TEST(StreamFactory, SocketStreamsCannotBeDeferredAndNothingConnects) {
    tessik::CSharedObjectRef<tessik::CSocketListener> listener(new tessik::CSocketListener(0, 5, true));
    listener->setNonBlocking();
    const std::string tcp = "tcp://127.0.0.1:" + std::to_string(listener->getInetPort());
    EXPECT_EQ(thrown([&] { make(tcp, true); }), "0x01000000 Defered open not implemented for socket streams");
    EXPECT_EQ(thrown([&] { CInputOutputStream::DeleteStream(urlOf(tcp)); }),
              "0x01000000 Defered open not implemented for socket streams");
    EXPECT_TRUE(listener->accept().isNull());
}

TEST(StreamFactory, DummyStreamsCannotBeDeletedOrRenamed) {
    EXPECT_EQ(thrown([] { CInputOutputStream::DeleteStream(urlOf("dummy://10")); }),
              "0x01000000 deleteStream Unimplemented for this stream type");
    EXPECT_EQ(thrown([] { CInputOutputStream::RenameStream(urlOf("dummy://10"), urlOf("dummy://20")); }),
              "0x01000000 renameStream Unimplemented for this stream type");
}

TEST(StreamFactory, AFileThatCannotBeOpenedFailsAtOnceUnlessDeferred) {
    TemporaryFolder folder;
    const std::string missing = folder.file("missing");
    EXPECT_EQ(thrown([&] { make("file://" + missing); }), "0x03020100 " + missing);
    EXPECT_EQ(thrown([&] { make("file://" + missing, true); }), "no exception");
    EXPECT_EQ(thrown([&] { makeFromPlatformURL("file://" + missing); }), "0x03020100 " + missing);
}
