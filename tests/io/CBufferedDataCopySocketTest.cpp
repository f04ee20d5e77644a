/*
 * Runs buffered copies with a TCP socket at one end and a file or dummy stream at the other, once
 * for each copier variant. The test plays the remote peer, either by accepting the connection a
 * destination stream opens or by connecting to the port a listening source stream reports. Two
 * tests check complete copies, one a peer that closes too early, and the last two that kill gets a
 * worker out of a blocking socket call. Copies start in the background, so a peer may connect or
 * send after initiateCopy has returned.
 */
#include "tessik/io/CBufferedDataCopy.h"

#include "tessik/networking/CInetAddress.h"
#include "tessik/networking/CSocketListener.h"
#include "tessik/networking/CUnicastSocket.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/io/support/CBufferedDataCopyTestSupport.h"
#include "tests/io/support/StreamTestSupport.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using concurrency_test::waitUntil;
using copy_test::CopierRef;
using copy_test::kThreadTerminated;
using copy_test::patterned;
using copy_test::ranOutOfData;
using copy_test::Variant;
using stream_test::openStream;
using stream_test::readFile;
using stream_test::writeFile;
using tessik::CBuffer;
using tessik::CBufferedDataCopy;
using tessik::CBufferRef;
using tessik::CInetAddress;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;
using tessik::CSocketListener;
using tessik::CUnicastSocket;
using tessik::CUnicastSocketRef;
using tessik::testing::expectException;
using tessik::testing::TemporaryFolder;

namespace {

using ListenerRef = tessik::CSharedObjectRef<CSocketListener>;

constexpr unsigned int kLoopback = 0x7F000001;
constexpr int kNewFile = CIOStreamMode::kWrite | CIOStreamMode::kCreate | CIOStreamMode::kTruncate;

CBufferRef bufferOf(const std::string &bytes) { return new CBuffer(bytes.data(), int(bytes.size()), true); }

// Reads from the socket until count bytes came or the peer closed.
std::string receive(const CUnicastSocketRef &socket, size_t count) {
    // TCP may deliver the bytes in pieces of any size, so the loop goes on until the count is met.
    // Each read asks for no more than is still missing, which leaves later bytes in the socket. If
    // the peer closes first, the result is shorter than count.
    CBufferRef buffer(new CBuffer(65536, false));
    std::string bytes;
    while (bytes.size() < count) {
        const int got = socket->readBytes(buffer, int(std::min<size_t>(65536, count - bytes.size())));
        if (got <= 0) {
            break;
        }
        bytes.append(buffer->getBufferPtr(), size_t(got));
    }
    return bytes;
}

// The port a listening stream names itself with ("tcp://%s:%u").
unsigned short portOf(const CInputOutputStreamRef &stream) {
    const std::string url = stream->getURLRef()->getString(false)->getCharPtr();
    return static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// The parameter supplies the buffer count, which decides which copier the factory makes.
class BufferedDataCopySocketConcurrency : public ::testing::TestWithParam<Variant> {
  protected:
    CopierRef makeCopier(int bufferSize) const {
        return CBufferedDataCopy::NewBufferedDataCopy(bufferSize, GetParam().bufferCount);
    }

    TemporaryFolder m_folder;
};

INSTANTIATE_TEST_SUITE_P(Variants, BufferedDataCopySocketConcurrency, ::testing::ValuesIn(copy_test::kVariants),
                         copy_test::variantName);

} // namespace

TEST_P(BufferedDataCopySocketConcurrency, FileToSocketCopiesAreByteExactAndLeaveTheStreamOpen) {
    // Port 0 lets the system pick a free port, which the destination's address then takes from the
    // listener.
    const ListenerRef listener(new CSocketListener(0, 5, true));
    const CInputOutputStreamRef destination =
        openStream("tcp://127.0.0.1:" + std::to_string(listener->getInetPort()), CIOStreamMode::kWrite);
    const CUnicastSocketRef peer = listener->accept();
    // 2 MiB and 3 bytes fill 32 buffers of 65536 and leave a last one with 3 valid bytes.
    const std::string data = patterned((2 << 20) + 3);
    writeFile(m_folder.file("source"), data);
    std::string received;
    // The peer has to be read while the copy runs, or the writer could block once the socket
    // buffers are full. The 4 extra bytes are the tail written after the copy.
    std::thread receiver([&] { received = receive(peer, data.size() + 4); });
    {
        const CopierRef copier = makeCopier(65536);
        copier->initiateCopy(openStream("file://" + m_folder.file("source"), CIOStreamMode::kRead), destination,
                             (long long)data.size(), 0);
        copier->waitUntilDone();
        EXPECT_EQ(copier->bytesCompleted(), (long long)data.size());
    }
    // The copier is already gone here, so this also shows that its end does not close the
    // destination.
    EXPECT_EQ(destination->write(bufferOf("tail"), 4), 4) << "a completed copy leaves its streams usable";
    // The receiver fills the string from its own thread, so it may be looked at only after the
    // join.
    receiver.join();
    EXPECT_TRUE(received == data + "tail") << received.size() << " bytes received";
}

TEST_P(BufferedDataCopySocketConcurrency, AListeningSourceCopiesItsPeersBytes) {
    const std::string data = patterned((1 << 20) + 7);
    const std::string path = m_folder.file("destination");
    TESSIK_IN_OWN_NETWORK_NAMESPACE([&] {
        const CInputOutputStreamRef source = openStream("tcp://0.0.0.0:0", CIOStreamMode::kRead);
        const CopierRef copier = makeCopier(4096);
        // The copy starts before any peer exists, so the reader first has to wait for a
        // connection.
        copier->initiateCopy(source, openStream("file://" + path, kNewFile), (long long)data.size(), 0);
        const CUnicastSocketRef peer(new CUnicastSocket(new CInetAddress(kLoopback), portOf(source)));
        EXPECT_EQ(peer->writeBytes(bufferOf(data), int(data.size()), 0), int(data.size()));
        copier->waitUntilDone();
        EXPECT_EQ(copier->bytesCompleted(), (long long)data.size());
    });
    EXPECT_TRUE(readFile(path) == data);
}

TEST_P(BufferedDataCopySocketConcurrency, ASourceWhosePeerClosesEndsTheCopyWithWhatCame) {
    const std::string data = patterned(1 << 20);
    const std::string path = m_folder.file("destination");
    TESSIK_IN_OWN_NETWORK_NAMESPACE([&] {
        const CInputOutputStreamRef source = openStream("tcp://0.0.0.0:0", CIOStreamMode::kRead);
        const CopierRef copier = makeCopier(4096);
        // Twice as many bytes are asked for as the peer sends, so the copy can end only through
        // the closed connection.
        const long long count = 2 * (long long)data.size();
        copier->initiateCopy(source, openStream("file://" + path, kNewFile), count, 0);
        {
            // The reference lives only in this block; leaving it closes the connection after the
            // last byte is sent.
            const CUnicastSocketRef peer(new CUnicastSocket(new CInetAddress(kLoopback), portOf(source)));
            EXPECT_EQ(peer->writeBytes(bufferOf(data), int(data.size()), 0), int(data.size()));
        }
        // A copy that never sees the end is killed, so the test fails instead of hanging.
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
            if (!waitUntil([&] { return ended.load(); })) {
                copier->kill();
            }
        });
        // The message names 1048576 bytes done of 2097152 asked for.
        expectException([&] { copier->waitUntilDone(); }, tessik::kinds::kStreamOutOfData,
                        ranOutOfData((long long)data.size(), count) + kThreadTerminated);
        // Set before the join, so that the watchdog stops waiting at once instead of running to
        // its time limit and killing the copier.
        ended.store(true);
        watchdog.join();
    });
    // The copy failed, yet every byte that did arrive must have been written.
    EXPECT_TRUE(readFile(path) == data) << readFile(path).size() << " bytes written";
}

TEST_P(BufferedDataCopySocketConcurrency, KillFreesAReaderBlockedInASocket) {
    for (const bool peerConnects : {false, true}) {
        SCOPED_TRACE(peerConnects ? "blocked in a read" : "blocked waiting for a peer");
        TESSIK_IN_OWN_NETWORK_NAMESPACE([&] {
            const CInputOutputStreamRef source = openStream("tcp://0.0.0.0:0", CIOStreamMode::kRead);
            const CopierRef copier = makeCopier(4096);
            copier->initiateCopy(source, openStream("dummy://0", CIOStreamMode::kWrite), 100, 0);
            // Declared outside the condition so that the connection stays open until after the
            // kill; a closed peer would end the read by itself.
            CUnicastSocketRef peer;
            if (peerConnects) {
                peer = new CUnicastSocket(new CInetAddress(kLoopback), portOf(source));
            }
            // Gives the reader time to get into the blocking call before the kill.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            copier->kill();
            EXPECT_EQ(copier->bytesCompleted(), 0);
            // After a kill, waiting returns at once and without an exception.
            copier->waitUntilDone();
        });
    }
}

TEST_P(BufferedDataCopySocketConcurrency, KillFreesAWriterBlockedOnASocket) {
    const ListenerRef listener(new CSocketListener(0, 5, true));
    const CInputOutputStreamRef destination =
        openStream("tcp://127.0.0.1:" + std::to_string(listener->getInetPort()), CIOStreamMode::kWrite);
    // The reference must be held to the end, because a closed peer would make the write fail
    // instead of block.
    const CUnicastSocketRef silentPeer = listener->accept();
    const CopierRef copier = makeCopier(65536);
    // 2^40 bytes are far more than the socket buffers can take, so the copy cannot finish before
    // the kill.
    copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead), destination, 1LL << 40, 0);
    // The peer reads nothing: the writer soon blocks on a full socket buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    copier->kill();
    // Some bytes did go into the socket, but a killed copier reports zero.
    EXPECT_EQ(copier->bytesCompleted(), 0);
}
