/*
 * Opens real TCP listeners and checks the address they bind, their socket options, and how accept
 * behaves with, without and before a connection. The listeners ask for port 0, so the system picks
 * a free port, and clients connect to the number read back with getInetPort. The test that needs a
 * known interface address runs in its own network namespace, apart from the host's interfaces.
 */
#include "tessik/networking/CSocketListener.h"

#include "tests/networking/support/NetworkNamespace.h"
#include "tests/networking/support/Sockets.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <thread>

using tessik::testing::thrown;

using network_test::loopbackAddress;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSharedObjectRef;
using tessik::CSocketListener;
using tessik::CUnicastSocket;
using tessik::CUnicastSocketRef;
using tessik::testing::systemErrorText;

namespace {
using ListenerRef = CSharedObjectRef<CSocketListener>;

int optionOf(int descriptor, int option) {
    // If getsockopt fails, the -1 stays and cannot pass for an option that is off or on.
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(descriptor, SOL_SOCKET, option, &value, &length);
    return value;
}
} // namespace

TEST(SocketListener, ALoopbackListenerTakesASystemPortOn127001) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    EXPECT_EQ(listener->getCInetAddress()->asNumber(), network_test::kLoopback);
    EXPECT_NE(listener->getInetPort(), 0);
    EXPECT_EQ(optionOf(listener->getBSDSocket(), SO_ACCEPTCONN), 1);
    EXPECT_EQ(optionOf(listener->getBSDSocket(), SO_REUSEADDR), 1);
    EXPECT_EQ(optionOf(listener->getBSDSocket(), SO_REUSEPORT), 1);

    CBufferRef buffer(new CBuffer(4, true));
    // A listening socket carries no data, so reads and writes on it answer 0 and do not throw.
    EXPECT_EQ(listener->readBytes(buffer, 4), 0);
    EXPECT_EQ(listener->writeBytes(buffer, 4, 0), 0);
}

TEST(SocketListener, ANonBlockingListenerAnswersNullWhenNoConnectionWaits) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    listener->setNonBlocking();
    EXPECT_TRUE(listener->accept().isNull());
    CUnicastSocketRef client(new CUnicastSocket(loopbackAddress(), listener->getInetPort()));
    CUnicastSocketRef accepted;
    // A non-blocking accept may run before the connection is ready, so it is repeated. The
    // assignment inside the condition keeps the first connection found; a second accept would find
    // none.
    ASSERT_TRUE(concurrency_test::waitUntil([&] { return !(accepted = listener->accept()).isNull(); }));
    EXPECT_NE(accepted.get(), nullptr);
}

TEST(SocketListener, AcceptOnAClosedListenerNamesItsAddress) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    listener->closeSocket();
    // After closing, accept still reaches the system call and reports EBADF with the address,
    // while listen below already stops at the missing socket.
    EXPECT_EQ(thrown([&] { listener->accept(); }),
              "0x05000000 " + systemErrorText(EBADF) + "accept() failed to address = '127.0.0.1'");
    EXPECT_EQ(thrown([&] { listener->listen(5); }), "0x02000000 Error: m_socket is null!");
}

TEST(SocketListener, ListensOnTheFirstInterfaceAddressOnly) {
    network_test::NamespaceOptions options;
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        ListenerRef listener(new CSocketListener(0, 5, false));
        EXPECT_EQ(listener->getCInetAddress()->asNumber(), 0xC0000201u);
        const unsigned short port = listener->getInetPort();
        CUnicastSocketRef client(new CUnicastSocket(new tessik::CInetAddress(0xC0000201), port));
        EXPECT_FALSE(listener->accept().isNull());
        EXPECT_EQ(thrown([&] {
                      CUnicastSocketRef(new CUnicastSocket(loopbackAddress(), port));
                  }).find("0x05000000 " + systemErrorText(ECONNREFUSED)),
                  0u);
    });
}

TEST(SocketListenerConcurrency, ABlockingAcceptWaitsForTheConnection) {
    ListenerRef listener(new CSocketListener(0, 5, true));
    const unsigned short port = listener->getInetPort();
    std::thread late([port] {
        // The pause gives accept time to start waiting before the client connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CUnicastSocketRef client(new CUnicastSocket(loopbackAddress(), port));
        CBufferRef byte(new CBuffer("!", 1, true));
        client->writeBytes(byte, 1, 0);
    });
    CUnicastSocketRef accepted = listener->accept();
    // Joined before the assertion, because leaving the test with a joinable thread would end the
    // whole process. The client is gone by now, but the byte it sent can still be read.
    late.join();
    ASSERT_FALSE(accepted.isNull());
    CBufferRef buffer(new CBuffer(1, true));
    EXPECT_EQ(accepted->readBytes(buffer, 1), 1);
    EXPECT_EQ(buffer->getBufferPtr()[0], '!');
}
