#include "tessik/io/internal/CSocketStream.h"

#include "tessik/networking/CSocketListener.h"
#include "tessik/networking/CUnicastSocket.h"

#include "tests/io/support/StreamTestSupport.h"
#include "tests/networking/support/NetworkNamespace.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using tessik::testing::thrown;

using stream_test::openStream;
using stream_test::urlOf;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CInetAddress;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;
using tessik::CSharedObjectRef;
using tessik::CSocketListener;
using tessik::CUnicastSocket;
using tessik::CUnicastSocketRef;

namespace {

using ListenerRef = CSharedObjectRef<CSocketListener>;

std::string loopbackURL(unsigned short port) { return "tcp://127.0.0.1:" + std::to_string(port); }

CBufferRef bufferOf(const std::string &text) { return new CBuffer(text.data(), int(text.size()), true); }

std::string receive(const CUnicastSocketRef &socket, int count) {
    CBufferRef buffer(new CBuffer(count, true));
    std::string text;
    while (int(text.size()) < count) {
        const int got = socket->readBytes(buffer, count - int(text.size()));
        if (got == 0) {
            break;
        }
        text.append(buffer->getBufferPtr(), size_t(got));
    }
    return text;
}

} // namespace

TEST(SocketStream, AConnectingStreamWritesToItsPeerAndCannotRead) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    const std::string url = loopbackURL(listener->getInetPort());
    const CInputOutputStreamRef stream = openStream(url, CIOStreamMode::kWrite);
    const CUnicastSocketRef peer = listener->accept();
    EXPECT_EQ(stream->write(bufferOf("payload"), 7), 7);
    EXPECT_EQ(receive(peer, 7), "payload");

    CBufferRef buffer(new CBuffer(8, true));
    EXPECT_EQ(thrown([&] { stream->read(buffer); }), "0x02000000 Error: m_socketListener is null!");
    EXPECT_EQ(stream->streamSize(), -1);
    EXPECT_FALSE(stream->endOfStream());
    EXPECT_EQ(thrown([&] { stream->setPosition(0); }), "0x01000000 unsupported CSocketStream::setPosition");
    EXPECT_EQ(thrown([&] { stream->setStreamSize(0); }), "0x01000000 unsupported CSocketStream::setStreamSize");
    EXPECT_STREQ(stream->getURLRef()->getString(false)->getCharPtr(), url.c_str());
}

TEST(SocketStream, AFailedConnectPassesOn) {
    unsigned short port;
    {
        ListenerRef probe(new CSocketListener(0, 5, true));
        port = probe->getInetPort();
    }
    EXPECT_EQ(thrown([&] { openStream(loopbackURL(port), CIOStreamMode::kWrite); }),
              "0x05000000 " + tessik::testing::systemErrorText(ECONNREFUSED) +
                  "connect() failed for address = '127.0.0.1', error = " + std::to_string(ECONNREFUSED));
}

TEST(SocketStream, AWriteToAClosedPeerPassesTheSocketErrorOn) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    const CInputOutputStreamRef stream = openStream(loopbackURL(listener->getInetPort()), CIOStreamMode::kWrite);
    listener->accept();
    CBufferRef buffer(new CBuffer(65536, true));
    std::string failure;
    for (int attempt = 0; attempt < 100 && failure.empty(); ++attempt) {
        failure = thrown([&] { stream->write(buffer, 65536); });
        failure = failure == "no exception" ? "" : failure;
    }
    EXPECT_NE(failure.find("error from write"), std::string::npos) << failure;
}

TEST(SocketStreamConcurrency, AWriteSendsTheWholeBuffer) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    const CInputOutputStreamRef stream = openStream(loopbackURL(listener->getInetPort()), CIOStreamMode::kWrite);
    const CUnicastSocketRef peer = listener->accept();
    const int size = 4 << 20;
    CBufferRef data(new CBuffer(size, false));
    for (int i = 0; i < size; ++i) {
        data->getModifiablePtr()[i] = char(i * 13);
    }
    std::string received;
    std::thread reader([&] { received = receive(peer, size); });
    EXPECT_EQ(stream->write(data, size), size);
    reader.join();
    ASSERT_EQ(received.size(), size_t(size));
    EXPECT_EQ(std::memcmp(received.data(), data->getBufferPtr(), size_t(size)), 0);
}

TEST(SocketStream, AListeningStreamAcceptsAtItsFirstReadThenReadsAndWrites) {
    network_test::NamespaceOptions options;
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        const CInputOutputStreamRef stream = openStream("tcp://0.0.0.0:0", CIOStreamMode::kRead);
        const std::string url = stream->getURLRef()->getString(false)->getCharPtr();
        ASSERT_EQ(url.rfind("tcp://192.0.2.1:", 0), 0u) << url;
        const auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
        ASSERT_NE(port, 0);
        EXPECT_EQ(thrown([&] { stream->write(bufferOf("early"), 5); }), "0x02000000 Error: m_socket is null!");

        CUnicastSocketRef peer(new CUnicastSocket(new CInetAddress(0xC0000201), port));
        peer->writeBytes(bufferOf("hello"), 5, 0);
        CBufferRef buffer(new CBuffer(16, true));
        EXPECT_EQ(stream->read(buffer), 0) << "the first read only accepts";
        EXPECT_FALSE(stream->endOfStream());
        EXPECT_EQ(stream->read(buffer), 5);
        EXPECT_EQ(std::string(buffer->getBufferPtr(), 5), "hello");
        EXPECT_EQ(stream->write(bufferOf("reply"), 5), 5);
        EXPECT_EQ(receive(peer, 5), "reply");

        peer = nullptr;
        EXPECT_EQ(stream->read(buffer), 0);
        EXPECT_TRUE(stream->endOfStream()) << "the peer shut down its side";
        EXPECT_EQ(stream->streamSize(), -1);
    });
}
