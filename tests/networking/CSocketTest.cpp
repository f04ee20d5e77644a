/*
 * Exercises CSocket against the real kernel: options are set through the object and read back with
 * getsockopt, fcntl or getsockname on the same descriptor. Failures are compared as whole
 * exception texts, so the leading code, the system error text and the wording must all match. Many
 * tests start from openSocket(), while those about a missing descriptor construct the object and
 * skip createSocket. The interface tests run inside a network namespace, because their expected
 * address lists hold only for a known set of interfaces.
 */
#include "tessik/networking/CSocket.h"

#include "tests/networking/support/NetworkNamespace.h"
#include "tests/networking/support/Sockets.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using tessik::testing::thrown;

using network_test::openDescriptorCount;
using tessik::CSharedObjectRef;
using tessik::CSocket;
using tessik::testing::systemErrorText;

namespace {

CSharedObjectRef<CSocket> openSocket(int type = SOCK_STREAM) {
    CSharedObjectRef<CSocket> socket(new CSocket);
    socket->createSocket(type);
    return socket;
}

// The value starts at -1, so a failed getsockopt is recorded as a test failure and also returns a
// number that no expected result equals.
int intOption(int descriptor, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(descriptor, SOL_SOCKET, option, &value, &length), 0);
    return value;
}

// Copies the characters out, so that EXPECT_EQ compares contents and prints readable text instead
// of comparing references.
std::vector<std::string> texts(const std::vector<tessik::CStringRef> &strings) {
    std::vector<std::string> result;
    for (const auto &s : strings) {
        result.emplace_back(s->getCharPtr());
    }
    return result;
}

// Used where the order in which addresses are listed is not part of the expectation.
std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(Socket, ConstructionIgnoresSigpipe) {
    // Signal dispositions belong to the whole process, so an earlier socket may have left SIGPIPE
    // ignored already. Without this reset the test could pass even if the constructor did nothing.
    signal(SIGPIPE, SIG_DFL);
    CSharedObjectRef<CSocket> socket(new CSocket);
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(Socket, OperationsThatNeedADescriptorRefuseWithoutOne) {
    CSharedObjectRef<CSocket> socket(new CSocket);
    // All operations share one object, so a refusal must also leave it without a descriptor for
    // the next one.
    const std::function<void()> operations[] = {
        [&] { socket->getBSDSocket(); },
        [&] { socket->setNonBlocking(); },
        [&] { socket->reuseAddress(true); },
        [&] { socket->reusePort(true); },
        [&] { socket->getIPAddresses(CSocket::kIPv4); },
        [&] { socket->getIPAddress(); },
        [&] { socket->getIPv6Address(); },
    };
    for (const auto &operation : operations) {
        EXPECT_EQ(thrown(operation), "0x02000000 Error: m_socket is null!");
    }
}

TEST(Socket, OptionsWithoutADescriptorFailWithTheirOwnMessages) {
    CSharedObjectRef<CSocket> socket(new CSocket);
    // A valid one-second value, so the calls get past the null check on the time pointer and reach
    // the system call.
    timeval time{1, 0};
    // Unlike the operations in the previous test, these let the kernel reject the call, hence
    // EBADF and another leading code. The system error text is joined directly to the message, and
    // bind reports address 0 because none was set.
    const std::string prefix = "0x05000000 " + systemErrorText(EBADF);
    const struct {
        std::function<void()> operation;
        const char *message;
    } cases[] = {
        {[&] { socket->getRcvTimeout(&time); }, "getsockopt failed for SO_RCVTIMEO"},
        {[&] { socket->getSendTimeout(&time); }, "getsockopt failed for SO_SNDTIMEO"},
        {[&] { socket->getLingerTimeout(&time); }, "getsockopt failed for SO_LINGER"},
        {[&] { socket->setRcvTimeout(&time); }, "setsockopt failed for SO_RCVTIMEO"},
        {[&] { socket->setSendTimeout(&time); }, "setsockopt failed for SO_SNDTIMEO"},
        {[&] { socket->setLingerTimeout(&time); }, "setsockopt failed for SO_LINGER"},
        {[&] { socket->setRcvBufferSize(4096); }, "setsockopt failed for SO_RCVBUF"},
        {[&] { socket->setSendBufferSize(4096); }, "setsockopt failed for SO_SNDBUF"},
        {[&] { socket->bind(); }, "bind failed for address = 0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thrown(c.operation), prefix + c.message);
    }
}

TEST(Socket, TimeOperationsRefuseANullTimeValue) {
    // The descriptor is real here, which leaves the null pointer as the only reason to fail.
    auto socket = openSocket();
    const std::function<void()> operations[] = {
        [&] { socket->getRcvTimeout(nullptr); },    [&] { socket->getSendTimeout(nullptr); },
        [&] { socket->getLingerTimeout(nullptr); }, [&] { socket->setRcvTimeout(nullptr); },
        [&] { socket->setSendTimeout(nullptr); },   [&] { socket->setLingerTimeout(nullptr); },
    };
    for (const auto &operation : operations) {
        EXPECT_EQ(thrown(operation), "0x02000000 Error: pTV is null!");
    }
}

TEST(Socket, TimeOutsRoundTrip) {
    auto socket = openSocket();
    // Two different times show that the receive and send options are not mixed up; the second read
    // must replace the 2 still held in the variable.
    timeval receive{2, 0};
    timeval send{3, 0};
    socket->setRcvTimeout(&receive);
    socket->setSendTimeout(&send);
    timeval read{};
    socket->getRcvTimeout(&read);
    EXPECT_EQ(read.tv_sec, 2);
    EXPECT_EQ(read.tv_usec, 0);
    socket->getSendTimeout(&read);
    EXPECT_EQ(read.tv_sec, 3);
}

// SO_LINGER takes whole seconds, so a fraction is rounded up: 0.5 s becomes 1 and 2.000001 s
// becomes 3. Rounding down would turn 0.5 s into 0 and lose the wait that was asked for. Only an
// exact zero switches lingering off, and the rounded value is what reads back.
TEST(Socket, LingerIsOnForANonZeroTimeAndCountsWholeSeconds) {
    auto socket = openSocket();
    const struct {
        timeval set;
        int onOff;
        int seconds;
        time_t readBack;
    } cases[] = {
        {{5, 0}, 1, 5, 5},
        {{0, 500000}, 1, 1, 1},
        {{2, 1}, 1, 3, 3},
        {{0, 0}, 0, 0, 0},
    };
    // The loop variable is a copy, which gives setLingerTimeout a modifiable timeval while the
    // table itself is const.
    for (auto c : cases) {
        socket->setLingerTimeout(&c.set);
        linger value{};
        socklen_t length = sizeof value;
        ASSERT_EQ(getsockopt(socket->getBSDSocket(), SOL_SOCKET, SO_LINGER, &value, &length), 0);
        EXPECT_EQ(value.l_onoff != 0, c.onOff != 0);
        // With lingering off the stored seconds have no effect, so they are compared only when it
        // is on.
        if (c.onOff != 0) {
            EXPECT_EQ(value.l_linger, c.seconds);
        }
        // Starting at 99 shows that both fields are written, also when lingering is off and the
        // answer is 0.
        timeval read{99, 99};
        socket->getLingerTimeout(&read);
        EXPECT_EQ(read.tv_sec, c.readBack);
        EXPECT_EQ(read.tv_usec, 0);
    }
}

TEST(Socket, BufferSizesMustBePositiveAndLeaveTheOptionAlone) {
    auto socket = openSocket();
    // Read before the refused calls, to show afterwards that neither 0 nor -1 reached the kernel.
    const int receive = intOption(socket->getBSDSocket(), SO_RCVBUF);
    const int send = intOption(socket->getBSDSocket(), SO_SNDBUF);
    for (const int size : {0, -1}) {
        EXPECT_EQ(thrown([&] { socket->setRcvBufferSize(size); }), "0x01000000 byteSize must be positive");
        EXPECT_EQ(thrown([&] { socket->setSendBufferSize(size); }), "0x01000000 byteSize must be positive");
    }
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_RCVBUF), receive);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_SNDBUF), send);

    socket->setRcvBufferSize(65536);
    socket->setSendBufferSize(65536);
    // Linux doubles the requested size to cover its own bookkeeping, so the value read back is
    // only required to be at least 65536.
    EXPECT_GE(intOption(socket->getBSDSocket(), SO_RCVBUF), 65536);
    EXPECT_GE(intOption(socket->getBSDSocket(), SO_SNDBUF), 65536);
}

TEST(Socket, ReuseSwitchesAndNonBlockingMode) {
    auto socket = openSocket();
    socket->reuseAddress(true);
    socket->reusePort(true);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_REUSEADDR), 1);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_REUSEPORT), 1);
    // Switching off again shows that the argument is passed on and the calls don't merely enable
    // the option.
    socket->reuseAddress(false);
    socket->reusePort(false);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_REUSEADDR), 0);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_REUSEPORT), 0);

    socket->setNonBlocking();
    EXPECT_NE(fcntl(socket->getBSDSocket(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(Socket, CreatingASocketAgainClosesTheOldDescriptor) {
    CSharedObjectRef<CSocket> socket(new CSocket);
    // Counted before the first createSocket. Two creations must raise the count by one, not two,
    // and SO_TYPE then tells that the survivor is the datagram socket.
    const int before = openDescriptorCount();
    socket->createSocket(SOCK_STREAM);
    socket->createSocket(SOCK_DGRAM);
    EXPECT_EQ(openDescriptorCount(), before + 1);
    EXPECT_EQ(intOption(socket->getBSDSocket(), SO_TYPE), SOCK_DGRAM);
    socket->closeSocket();
    EXPECT_EQ(openDescriptorCount(), before);
    // Closing also forgets the descriptor number, so later use is refused instead of reaching
    // whichever file gets that number next.
    EXPECT_EQ(thrown([&] { socket->getBSDSocket(); }), "0x02000000 Error: m_socket is null!");
}

TEST(Socket, AnUnknownSocketTypeIsRefused) {
    CSharedObjectRef<CSocket> socket(new CSocket);
    EXPECT_EQ(thrown([&] { socket->createSocket(12345); }),
              "0x05000000 " + systemErrorText(EINVAL) + "socket() failed for socketType = 12345");
}

TEST(Socket, ABindToPortZeroReportsTheChosenPort) {
    auto socket = openSocket();
    EXPECT_TRUE(socket->getCInetAddress().isNull());
    socket->setAddress(network_test::loopbackAddress(), 0);
    EXPECT_EQ(socket->getCInetAddress()->asNumber(), network_test::kLoopback);
    socket->bind();
    // getsockname serves as an independent witness for the port. It answers in network byte order,
    // hence ntohs, while getInetPort gives host order.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(socket->getBSDSocket(), reinterpret_cast<sockaddr *>(&bound), &length), 0);
    EXPECT_NE(socket->getInetPort(), 0);
    EXPECT_EQ(socket->getInetPort(), ntohs(bound.sin_port));
}

TEST(Socket, ABindToATakenPortNamesTheAddress) {
    auto first = openSocket();
    first->setAddress(network_test::loopbackAddress(), 0);
    first->bind();
    auto second = openSocket();
    second->setAddress(network_test::loopbackAddress(), first->getInetPort());
    EXPECT_EQ(thrown([&] { second->bind(); }),
              "0x05000000 " + systemErrorText(EADDRINUSE) + "bind failed for address = 7F000001");
    EXPECT_EQ(thrown([&] { second->setAddress(tessik::CInetAddressRef(), 1); }), "0x02000000 Error: host is null!");
}

// The socket is not connected, so a real transfer would end in an error; a plain 0 shows that the
// base class doesn't try one.
TEST(Socket, TheBaseTransfersMoveNothing) {
    auto socket = openSocket();
    tessik::CBufferRef buffer(new tessik::CBuffer(8, true));
    EXPECT_EQ(socket->readBytes(buffer, 8), 0);
    EXPECT_EQ(socket->writeBytes(buffer, 8, 0), 0);
}

TEST(SocketInterfaces, ListsFollowTheKindsAskedFor) {
    network_test::NamespaceOptions options;
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        auto socket = openSocket(SOCK_DGRAM);
        using Kind = CSocket::IPAddressKind;
        EXPECT_EQ(texts(socket->getIPAddresses(CSocket::kIPv4)), std::vector<std::string>{"192.0.2.1"});
        EXPECT_EQ(texts(socket->getIPAddresses(Kind(CSocket::kIPv4 | CSocket::kIncludeLoopback))),
                  (std::vector<std::string>{"127.0.0.1", "192.0.2.1"}));
        EXPECT_TRUE(socket->getIPAddresses(CSocket::kIncludeLoopback).empty());

        // 2001:db8::1 ends in ::1 and is no loopback address; fe80::1 is one
        // only on the loopback interface.
        EXPECT_EQ(sorted(texts(socket->getIPAddresses(CSocket::kIPv6))),
                  (std::vector<std::string>{"2001:db8:0:0:0:0:0:1", "fe80:0:0:0:0:0:0:1"}));
        // Both interfaces carry fe80::1, and the list neither merges equal addresses nor names
        // their interface, so it appears twice here and once above.
        EXPECT_EQ(sorted(texts(socket->getIPAddresses(CSocket::kIPv6 | CSocket::kIncludeLoopback))),
                  (std::vector<std::string>{"0:0:0:0:0:0:0:1", "2001:db8:0:0:0:0:0:1", "fe80:0:0:0:0:0:0:1",
                                            "fe80:0:0:0:0:0:0:1"}));
        // One IPv4 address and two IPv6 addresses, loopback left out. The static form needs no
        // socket from the caller.
        EXPECT_EQ(texts(CSocket::getOurIPAddresses(CSocket::kIPv4 | CSocket::kIPv6)).size(), 3u);

        EXPECT_EQ(socket->getIPAddress(), 0xC0000201u);
        EXPECT_EQ(CSocket::getOurIPAddress(), 0xC0000201u);
        // Of the two candidates the global address is chosen, not the link-local fe80::1.
        EXPECT_STREQ(socket->getIPv6Address()->getCharPtr(), "2001:db8:0:0:0:0:0:1");
        EXPECT_STREQ(CSocket::getOurIPv6Address()->getCharPtr(), "2001:db8:0:0:0:0:0:1");
    });
}

TEST(SocketInterfaces, AHostWithOnlyLoopbackAnswers127001AndNoIPv6Address) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        // The list stays empty, yet the single IPv4 address falls back to loopback. IPv6 has no
        // such fallback and throws.
        EXPECT_TRUE(CSocket::getOurIPAddresses(CSocket::kIPv4).empty());
        EXPECT_EQ(CSocket::getOurIPAddress(), network_test::kLoopback);
        EXPECT_EQ(thrown([] { CSocket::getOurIPv6Address(); }), "0x02000000 Error: ipAddr is null!");
    });
}

TEST(SocketInterfaces, AHostWithoutIPv4AddressHasNoAddressToOffer) {
    network_test::NamespaceOptions options;
    // With loopback down the fallback of the previous test is gone too, so a caller must expect an
    // exception here and not a zero address.
    options.loopbackUp = false;
    TESSIK_IN_NETWORK_NAMESPACE(
        options, [] { EXPECT_EQ(thrown([] { CSocket::getOurIPAddress(); }), "0x02000000 Error: ipAddr is null!"); });
}
