/*
 * Checks the worker thread that accepts connections and hands each one to the connectionAccepted
 * hook, using one subclass that records and one that throws. The listening socket is open from
 * construction on, so a test can read the port from getURL and connect clients before run starts
 * the worker. A worker should be stopped with sleepUntilThreadExits before its last reference
 * goes; otherwise the destructor stops it and reports on stderr, which two tests provoke on
 * purpose.
 */
#include "tessik/networking/CSocketListenerThread.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/networking/CSocketThread.h"

#include "tests/networking/support/NetworkNamespace.h"
#include "tests/networking/support/Sockets.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <vector>

using tessik::testing::thrown;

using concurrency_test::waitUntil;
using network_test::loopbackAddress;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSharedObjectRef;
using tessik::CSocketListenerThread;
using tessik::CUnicastSocket;
using tessik::CUnicastSocketRef;

namespace {

// Records the first byte each accepted connection sends.
class CRecordingListener : public CSocketListenerThread {
  public:
    using CSocketListenerThread::CSocketListenerThread;
    // Runs on the worker thread. The read may block, so it happens before the lock is taken, and
    // firstBytes() is not held up by a slow client. A '?' marks a connection that did not deliver
    // a byte.
    void connectionAccepted(const CUnicastSocketRef &socket) override {
        CBufferRef byte(new CBuffer(1, true));
        const int count = socket->readBytes(byte, 1);
        std::lock_guard<std::mutex> lock(m_lock);
        m_firstBytes.push_back(count == 1 ? byte->getBufferPtr()[0] : '?');
    }
    std::string firstBytes() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_firstBytes;
    }

  private:
    // Guards m_firstBytes, which the worker appends to while the test thread polls it.
    std::mutex m_lock;
    std::string m_firstBytes;
};

class CFailingListener : public CSocketListenerThread {
  public:
    using CSocketListenerThread::CSocketListenerThread;
    // Throws out of the worker's step, to show what becomes of an exception that the hook does not
    // catch.
    void connectionAccepted(const CUnicastSocketRef &) override {
        tessik::CParamException(tessik::CException::kParamError, "refused by the test").Throw();
    }
};

// The port at the end of "tcp://host:port".
unsigned short portOf(const tessik::CStringRef &url) {
    const std::string text = url->getCharPtr();
    return static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
}

// The caller must keep the returned reference, as dropping it closes the client's end of the
// connection.
CUnicastSocketRef connectAndSend(unsigned short port, char byte) {
    CUnicastSocketRef client(new CUnicastSocket(loopbackAddress(), port));
    CBufferRef data(new CBuffer(&byte, 1, true));
    client->writeBytes(data, 1, 0);
    return client;
}

bool peerHasClosed(const CUnicastSocketRef &client) {
    char byte;
    // recv answers 0 only once the other side has closed. An open but idle connection gives -1 at
    // once thanks to MSG_DONTWAIT, and so counts as not closed.
    return recv(client->getBSDSocket(), &byte, 1, MSG_DONTWAIT) == 0;
}

} // namespace

TEST(SocketListenerThreadConcurrency, QueuedConnectionsAreTakenOneAStepInArrivalOrder) {
    CSharedObjectRef<CRecordingListener> listener(new CRecordingListener(0, 5, true));
    const unsigned short port = portOf(listener->getURL());
    std::vector<CUnicastSocketRef> clients;
    // All three clients connect one after another before the worker runs and wait in the
    // listener's queue, which fixes the order that "123" checks.
    for (const char byte : {'1', '2', '3'}) {
        clients.push_back(connectAndSend(port, byte));
    }
    listener->run(0.0);
    ASSERT_TRUE(waitUntil([&] { return listener->firstBytes().size() == 3; }));
    // Stops the worker, so that the recorded bytes are final and the later destruction finds no
    // running thread.
    listener->sleepUntilThreadExits(true, 1000);
    EXPECT_EQ(listener->firstBytes(), "123");
    // Answers false when the worker ended without an exception; with one, it throws, as the next
    // test shows.
    EXPECT_FALSE(listener->safeToThrowThreadException());

    // The connections are kept open until the thread object goes.
    for (const auto &client : clients) {
        EXPECT_FALSE(peerHasClosed(client));
    }
    // Drops the only reference to the listener, which closes the accepted connections it still
    // held.
    listener = nullptr;
    for (const auto &client : clients) {
        EXPECT_TRUE(waitUntil([&] { return peerHasClosed(client); }));
    }
}

TEST(SocketListenerThreadConcurrency, AnExceptionFromTheHookEndsTheWorkerAndIsKept) {
    CSharedObjectRef<CFailingListener> listener(new CFailingListener(0, 5, true));
    const CUnicastSocketRef client = connectAndSend(portOf(listener->getURL()), 'x');
    listener->run(0.001);
    // The worker ends by itself, without a call to stop it.
    ASSERT_TRUE(waitUntil([&] { return !listener->isThreadRunning(); }));
    // The kept exception is thrown again on the test's thread, with the worker's note added
    // directly after the hook's text, without a space.
    EXPECT_EQ(thrown([&] { listener->safeToThrowThreadException(); }),
              "0x01000000 refused by the testthread terminated due to exception");
}

TEST(SocketListenerThreadConcurrency, DestroyingARunningWorkerReportsAndStopsIt) {
    CSharedObjectRef<CSocketListenerThread> listener(new CSocketListenerThread(0, 5, true));
    listener->run(0.001);
    // Capturing starts just before the reference is dropped, so the text compared is what the
    // destructor writes.
    testing::internal::CaptureStderr();
    listener = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "socket thread must be properly stopped before destructor called!\n");
}

TEST(SocketThreadConcurrency, ASocketThreadHoldsNothingAndStopsWhenDestroyedRunning) {
    CSharedObjectRef<tessik::CSocketThread> worker(new tessik::CSocketThread);
    // A plain socket thread starts without a socket, and its worker must cope with that when it
    // runs.
    EXPECT_TRUE(worker->getSocket().isNull());
    worker->run(0.001);
    testing::internal::CaptureStderr();
    worker = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "socket thread must be properly stopped before destructor called!\n");
}

TEST(SocketListenerThread, TheURLNamesTheFirstInterfaceAddressEvenForALoopbackListener) {
    network_test::NamespaceOptions options;
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        for (const bool loopbackOnly : {true, false}) {
            CSharedObjectRef<CSocketListenerThread> listener(new CSocketListenerThread(0, 5, loopbackOnly));
            const std::string url = listener->getURL()->getCharPtr();
            // rfind with position 0 matches only at the start of the text. The URL names the
            // interface address even when the listener accepts on loopback alone, so the clients
            // above take only the port from it and connect to the loopback address.
            EXPECT_EQ(url.rfind("tcp://192.0.2.1:", 0), 0u) << url;
            EXPECT_NE(portOf(listener->getURL()), 0);
        }
    });
}
