#include "tessik/networking/CMulticastRcvSocket.h"
#include "tessik/networking/CMulticastSendSocket.h"

#include "tests/networking/support/NetworkNamespace.h"
#include "tests/networking/support/Sockets.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

using tessik::testing::thrown;

using network_test::openDescriptorCount;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CInetAddress;
using tessik::CInetAddressRef;
using tessik::CMulticastRcvSocket;
using tessik::CMulticastSendSocket;
using tessik::CSharedObjectRef;
using tessik::testing::systemErrorText;

namespace {

using ReceiverRef = CSharedObjectRef<CMulticastRcvSocket>;
using SenderRef = CSharedObjectRef<CMulticastSendSocket>;

constexpr unsigned int kGroup = 0xEF010203; // 239.1.2.3
// Inside a namespace of the test's own, any port is free.
constexpr unsigned short kPort = 5000;

CInetAddressRef group() { return new CInetAddress(kGroup); }

CBufferRef bufferOf(const std::string &text) { return new CBuffer(text.data(), int(text.size()), true); }

// One datagram as text; "(failed)" when the receive failed.
std::string receive(const ReceiverRef &receiver, int bytesToRead = 64) {
    CBufferRef buffer(new CBuffer(64, true));
    const int count = receiver->readBytes(buffer, bytesToRead);
    return count < 0 ? "(failed)" : std::string(buffer->getBufferPtr(), size_t(count));
}

// A receive time-out, so that a datagram that never comes fails the read
// instead of blocking the test.
ReceiverRef joinedReceiver() {
    ReceiverRef receiver(new CMulticastRcvSocket(kPort));
    timeval wait{2, 0};
    receiver->setRcvTimeout(&wait);
    receiver->joinGroup(group());
    return receiver;
}

int send(const SenderRef &sender, const std::string &text) {
    return sender->writeBytes(bufferOf(text), int(text.size()), 0);
}

} // namespace

TEST(MulticastSocket, TwoReceiversOnOnePortBothGetEachDatagram) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        const ReceiverRef first = joinedReceiver();
        const ReceiverRef second = joinedReceiver();
        SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSubnet));
        EXPECT_EQ(sender->writeBytes(bufferOf("--hello"), 5, 2), 5);
        EXPECT_EQ(receive(first), "hello");
        EXPECT_EQ(receive(second), "hello");
    });
}

TEST(MulticastSocket, AShortReadLosesTheRestOfTheDatagram) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        const ReceiverRef receiver = joinedReceiver();
        SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSubnet));
        send(sender, "0123456789");
        send(sender, "next");
        EXPECT_EQ(receive(receiver, 4), "0123");
        EXPECT_EQ(receive(receiver), "next");
    });
}

TEST(MulticastSocket, LeavingStopsTheDatagramsAndARejoinFailsToBind) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        ReceiverRef neverJoined(new CMulticastRcvSocket(kPort));
        neverJoined->leaveGroup();

        const ReceiverRef receiver = joinedReceiver();
        timeval shortWait{0, 100000};
        receiver->setRcvTimeout(&shortWait);
        receiver->leaveGroup();
        receiver->leaveGroup();
        SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSubnet));
        send(sender, "unheard");
        EXPECT_EQ(receive(receiver), "(failed)");
        EXPECT_EQ(thrown([&] { receiver->joinGroup(group()); }),
                  "0x05000000 " + systemErrorText(EINVAL) + "bind failed for address = 0");
    });
}

TEST(MulticastSocket, ANullGroupToJoinChangesNothing) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        ReceiverRef receiver(new CMulticastRcvSocket(kPort));
        EXPECT_EQ(thrown([&] { receiver->joinGroup(CInetAddressRef()); }),
                  "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
        timeval wait{2, 0};
        receiver->setRcvTimeout(&wait);
        receiver->joinGroup(group());
        SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSubnet));
        send(sender, "after all");
        EXPECT_EQ(receive(receiver), "after all");
    });
}

TEST(MulticastSocket, AGroupThatIsNoMulticastAddressCannotBeJoined) {
    TESSIK_IN_NETWORK_NAMESPACE(network_test::NamespaceOptions{}, [] {
        ReceiverRef receiver(new CMulticastRcvSocket(kPort));
        EXPECT_EQ(thrown([&] { receiver->joinGroup(new CInetAddress(0x7F000001)); }),
                  "0x05000000 " + systemErrorText(EINVAL) + "multicast setsockopt failed for address = 7F000001");
    });
}

TEST(MulticastSocket, TheSenderKeepsTheTimeToLiveItWasGivenEvenWhenRefused) {
    SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSite));
    EXPECT_EQ(sender->getTTL(), CMulticastSendSocket::kTTLSite);
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(sender->getBSDSocket(), IPPROTO_IP, IP_MULTICAST_TTL, &value, &length), 0);
    EXPECT_EQ(value, 32);

    const auto refused = CMulticastSendSocket::TimeToLive(256);
    EXPECT_EQ(thrown([&] { sender->setTTL(refused); }),
              "0x05000000 " + systemErrorText(EINVAL) + "set TTL setsockopt failed for ttl = 100");
    EXPECT_EQ(sender->getTTL(), refused);
}

TEST(MulticastSocket, ASenderWithoutGroupOpensNothing) {
    const int before = openDescriptorCount();
    EXPECT_EQ(
        thrown([] { SenderRef(new CMulticastSendSocket(CInetAddressRef(), kPort, CMulticastSendSocket::kTTLSubnet)); }),
        "0x02000000 Error: group is null!");
    EXPECT_EQ(thrown([] { SenderRef(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::TimeToLive(-5))); }),
              "0x05000000 " + systemErrorText(EINVAL) + "set TTL setsockopt failed for ttl = FFFFFFFB");
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(MulticastSocket, TransfersRefuseCountsTheBufferCannotHold) {
    ReceiverRef receiver(new CMulticastRcvSocket(kPort));
    SenderRef sender(new CMulticastSendSocket(group(), kPort, CMulticastSendSocket::kTTLSubnet));
    CBufferRef buffer(new CBuffer(10, true));
    EXPECT_EQ(thrown([&] { receiver->readBytes(buffer, 11); }),
              "0x01000000 CMulticastRcvSocket::readBytes: buffer is too small: buffer capacity = 10, bytesToRead = 11");
    EXPECT_EQ(thrown([&] { receiver->readBytes(buffer, -1); }),
              "0x01000000 CMulticastRcvSocket::readBytes: bytesToRead is negative (-1)");
    EXPECT_EQ(thrown([&] { sender->writeBytes(buffer, 6, 5); }),
              "0x01000000 CMulticastSendSocket::writeBytes: buffer is too small: buffer capacity = 10, bytesToWrite = "
              "6, offset = 5");
    EXPECT_EQ(thrown([&] { sender->writeBytes(buffer, INT_MAX, 1); }),
              "0x01000000 CMulticastSendSocket::writeBytes: buffer is too small: buffer capacity = 10, bytesToWrite = "
              "2147483647, offset = 1");
    EXPECT_EQ(thrown([&] { sender->writeBytes(buffer, 1, -1); }),
              "0x01000000 CMulticastSendSocket::writeBytes: bytesToWrite and offset must not be negative: "
              "bytesToWrite = 1, offset = -1");
    // The receiver does not send and the sender does not receive.
    EXPECT_EQ(receiver->writeBytes(buffer, 10, 0), 0);
    EXPECT_EQ(sender->readBytes(buffer, 10), 0);
}
