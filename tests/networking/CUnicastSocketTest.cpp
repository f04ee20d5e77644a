/*
 * Checks CUnicastSocket over real loopback connections, with Connection supplying both ends from a
 * short-lived listener. The tests fix what a result means: a byte count, 0 for a closed peer or an
 * idle non-blocking read, -1 for a non-blocking write that could place nothing, and an exception
 * for bad arguments or system errors. Dropping a reference is how a test closes an end, so the
 * order in which references are cleared matters. The large blocking transfer needs a second thread
 * to drain the other side.
 */
#include "tessik/networking/CUnicastSocket.h"

#include "tessik/networking/CSocketListener.h"

#include "tests/networking/support/Sockets.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using tessik::testing::thrown;

using network_test::loopbackAddress;
using network_test::openDescriptorCount;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSharedObjectRef;
using tessik::CSocketListener;
using tessik::CUnicastSocket;
using tessik::CUnicastSocketRef;
using tessik::testing::systemErrorText;

namespace {

// A connection on 127.0.0.1, its connecting side and its accepted side.
struct Connection {
    // One thread can do both steps because the kernel completes the connect on the listening
    // socket before accept is called. Calling accept first would block forever. Port 0 lets the
    // system choose, so the client asks the listener for the real number. The listener goes away
    // with the constructor; the accepted connection stays open without it.
    Connection() {
        CSharedObjectRef<CSocketListener> listener(new CSocketListener(0, 5, true));
        client = new CUnicastSocket(loopbackAddress(), listener->getInetPort());
        server = listener->accept();
    }
    CUnicastSocketRef client;
    CUnicastSocketRef server;
};

CBufferRef bufferOf(const std::string &text) { return new CBuffer(text.data(), int(text.size()), true); }

// The count is needed because a buffer may still hold bytes of an earlier, longer read behind the
// new ones.
std::string textOf(const CBufferRef &buffer, int count) { return std::string(buffer->getBufferPtr(), size_t(count)); }

// A port on 127.0.0.1 where nothing listens: bound for a moment, then freed.
unsigned short closedPort() {
    CSharedObjectRef<tessik::CSocket> probe(new tessik::CSocket);
    probe->createSocket(SOCK_STREAM);
    probe->setAddress(loopbackAddress(), 0);
    probe->bind();
    return probe->getInetPort();
}

} // namespace

TEST(UnicastSocket, BytesTravelBothWaysAndAClosedPeerReadsAsZero) {
    Connection connection;
    // Offset 2 skips "xx" and the count of 5 sends "hello".
    EXPECT_EQ(connection.client->writeBytes(bufferOf("xxhello"), 5, 2), 5);
    CBufferRef received(new CBuffer(16, true));
    // The read asks for 16 bytes and returns with the 5 that arrived; it doesn't wait to fill the
    // buffer.
    EXPECT_EQ(connection.server->readBytes(received, 16), 5);
    EXPECT_EQ(textOf(received, 5), "hello");

    EXPECT_EQ(connection.server->writeBytes(bufferOf("back"), 4, 0), 4);
    EXPECT_EQ(connection.client->readBytes(received, 4), 4);
    EXPECT_EQ(textOf(received, 4), "back");

    // Clearing the only reference closes the client, and the server then reads end of stream.
    connection.client = nullptr;
    EXPECT_EQ(connection.server->readBytes(received, 16), 0);
}

TEST(UnicastSocket, ReadsAndWritesRefuseCountsTheBufferCannotHold) {
    Connection connection;
    CBufferRef buffer(new CBuffer(10, true));
    // The buffer holds 10 bytes, so 8 bytes from offset 3 would end at 11. The INT_MAX pair guards
    // the check itself: added as int, the two would overflow and could pass as a small or negative
    // end. Negative values get their own message, ahead of the size check.
    const struct {
        std::function<void()> operation;
        std::string message;
    } cases[] = {
        {[&] { connection.server->readBytes(buffer, 11); },
         "CUnicastSocket::readBytes: buffer is too small: buffer capacity = 10, bytesToRead = 11"},
        {[&] { connection.server->readBytes(buffer, -1); }, "CUnicastSocket::readBytes: bytesToRead is negative (-1)"},
        {[&] { connection.client->writeBytes(buffer, 8, 3); },
         "CUnicastSocket::writeBytes: buffer is too small: buffer capacity = 10, bytesToWrite = 8, offset = 3"},
        {[&] { connection.client->writeBytes(buffer, INT_MAX, INT_MAX); },
         "CUnicastSocket::writeBytes: buffer is too small: buffer capacity = 10, bytesToWrite = 2147483647, offset = "
         "2147483647"},
        {[&] { connection.client->writeBytes(buffer, -4, 2); },
         "CUnicastSocket::writeBytes: bytesToWrite and offset must not be negative: bytesToWrite = -4, offset = 2"},
        {[&] { connection.client->writeBytes(buffer, 4, -2); },
         "CUnicastSocket::writeBytes: bytesToWrite and offset must not be negative: bytesToWrite = 4, offset = -2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thrown(c.operation), "0x01000000 " + c.message);
    }
    EXPECT_EQ(thrown([&] { connection.client->writeBytes(CBufferRef(), 1, 0); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    // Nothing was sent by the refused writes.
    connection.server->setNonBlocking();
    EXPECT_EQ(connection.server->readBytes(buffer, 10), 0);
}

TEST(UnicastSocket, ANonBlockingReadWithNothingWaitingAnswersZero) {
    Connection connection;
    CBufferRef buffer(new CBuffer(4, true));
    connection.server->setNonBlocking();
    EXPECT_EQ(connection.server->readBytes(buffer, 4), 0);
}

TEST(UnicastSocket, ABlockingReadThatTimesOutIsAnError) {
    Connection connection;
    // 20 ms. The same EAGAIN that a non-blocking read turns into 0 is an error on a blocking
    // socket, where it means the time ran out.
    timeval shortWait{0, 20000};
    connection.server->setRcvTimeout(&shortWait);
    CBufferRef buffer(new CBuffer(4, true));
    EXPECT_EQ(thrown([&] { connection.server->readBytes(buffer, 4); }),
              "0x05000000 " + systemErrorText(EAGAIN) + "error from read");
}

TEST(UnicastSocket, ANonBlockingWriteThatFillsTheSocketAnswersWhatWasSentThenMinusOne) {
    Connection connection;
    // Small buffers on both sides keep the kernel from absorbing the 8 MiB below. Nobody reads, so
    // the client must be non-blocking or the write would never return.
    connection.client->setSendBufferSize(4096);
    connection.server->setRcvBufferSize(4096);
    connection.client->setNonBlocking();
    const int size = 8 << 20;
    CBufferRef big(new CBuffer(size, true));
    const int sent = connection.client->writeBytes(big, size, 0);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, size);
    // The socket is full now. A write that places nothing answers -1, which sets it apart from a
    // partial count.
    EXPECT_EQ(connection.client->writeBytes(big, size, 0), -1);
}

TEST(UnicastSocket, WritingToAClosedPeerFailsWithoutEndingTheProcess) {
    Connection connection;
    connection.server = nullptr;
    CBufferRef buffer(new CBuffer(4096, true));
    std::string failure;
    // The first write to a closed peer can succeed, since the kernel merely queues the bytes; the
    // peer's reset makes a later one fail. Hence the repeated attempts with a pause of 1 ms, and
    // the two accepted error codes.
    for (int attempt = 0; attempt < 100 && failure.empty(); ++attempt) {
        try {
            connection.client->writeBytes(buffer, 4096, 0);
        } catch (const tessik::CException &e) {
            failure = e.getMessage();
            EXPECT_TRUE(e.getError() == EPIPE || e.getError() == ECONNRESET) << failure;
        }
        usleep(1000);
    }
    EXPECT_NE(failure.find("error from write"), std::string::npos) << failure;
}

TEST(UnicastSocket, AFailedConnectNamesTheAddressAndLeavesNoDescriptor) {
    // Must run before the descriptors are counted, because it opens and closes a socket of its
    // own.
    const unsigned short port = closedPort();
    const int before = openDescriptorCount();
    // The constructor throws, so no object is left for the caller to close; the descriptor has to
    // be released on the way out.
    EXPECT_EQ(thrown([&] { CUnicastSocketRef(new CUnicastSocket(loopbackAddress(), port)); }),
              "0x05000000 " + systemErrorText(ECONNREFUSED) +
                  "connect() failed for address = '127.0.0.1', error = " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(UnicastSocket, AWrappedDescriptorHasNoAddress) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // The object takes over ends[0] and closes it, so the test closes just ends[1]. Closing both
    // here would hit a number that is no longer its own.
    CUnicastSocketRef wrapped(new CUnicastSocket(ends[0]));
    EXPECT_EQ(wrapped->getBSDSocket(), ends[0]);
    EXPECT_TRUE(wrapped->getCInetAddress().isNull());
    EXPECT_EQ(wrapped->getInetPort(), 0);
    wrapped = nullptr;
    char byte;
    EXPECT_EQ(read(ends[1], &byte, 1), 0) << "the wrapped end is closed with its object";
    close(ends[1]);
}

TEST(UnicastSocket, TheReferenceYieldsOnlyUnicastSockets) {
    CSharedObjectRef<tessik::CSocket> listener(new CSocketListener(0, 5, true));
    // A listener is a CSocket but no unicast socket. The converted reference yields no pointer
    // although isNull() is false, so test get() after such a conversion.
    const CUnicastSocketRef asUnicast(listener);
    EXPECT_EQ(asUnicast.get(), nullptr);
    EXPECT_FALSE(asUnicast.isNull());
}

TEST(UnicastSocketConcurrency, ABlockingWriteSendsTheWholeBuffer) {
    Connection connection;
    // 4 MiB is meant to exceed what the socket buffers take at once, so the write has to continue
    // until the reader has made room.
    const int size = 4 << 20;
    CBufferRef data(new CBuffer(size, false));
    for (int i = 0; i < size; ++i) {
        // 7 is odd, so 256 successive bytes all differ, and a lost or misplaced piece shows in the
        // comparison unless it is shifted by a multiple of 256.
        data->getModifiablePtr()[i] = char(i * 7);
    }
    std::vector<char> received;
    std::thread reader([&] {
        CBufferRef chunk(new CBuffer(65536, false));
        int count;
        while ((count = connection.server->readBytes(chunk, 65536)) > 0) {
            received.insert(received.end(), chunk->getBufferPtr(), chunk->getBufferPtr() + count);
        }
    });
    EXPECT_EQ(connection.client->writeBytes(data, size, 0), size);
    // Closing the client ends the reader's loop with a 0; without it join would wait forever.
    // After join the received bytes can be read without a lock.
    connection.client = nullptr;
    reader.join();
    ASSERT_EQ(received.size(), size_t(size));
    EXPECT_EQ(std::memcmp(received.data(), data->getBufferPtr(), size_t(size)), 0);
}
