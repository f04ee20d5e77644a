#include "tessik/networking/CInetAddress.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CSTR.h"

#include "tests/networking/support/NetworkNamespace.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

using tessik::testing::thrown;

using tessik::CInetAddress;
using tessik::CInetAddressRef;
using tessik::CStringRef;

TEST(InetAddress, NumbersPrintAsFourDecimalOctetsMostSignificantFirst) {
    const struct {
        unsigned int number;
        const char *text;
    } cases[] = {
        {0, "0.0.0.0"},
        {0xFFFFFFFF, "255.255.255.255"},
        {0x0A010203, "10.1.2.3"},
        {0x7F000001, "127.0.0.1"},
        {0xC0A80105, "192.168.1.5"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(CInetAddress::ipNumberToString(c.number)->getCharPtr(), c.text);
        const CInetAddressRef address(new CInetAddress(c.number));
        EXPECT_EQ(address->asNumber(), c.number);
        EXPECT_STREQ(address->asCString(), c.text);
    }
}

TEST(InetAddress, ADefaultAddressIsZeroWithoutText) {
    const CInetAddressRef address(new CInetAddress);
    EXPECT_EQ(address->asNumber(), 0u);
    EXPECT_TRUE(address->asString().isNull());
    EXPECT_EQ(thrown([&] { address->asCString(); }), "0x02000000 Error: this is null!");
}

TEST(InetAddress, TextAndRecordKeepTheCallersStringAndReadNetworkOrder) {
    in_addr record{};
    record.s_addr = htonl(0x0A010203);
    const CStringRef text = tessik::CSTR("not the same address");
    const CInetAddressRef address(new CInetAddress(text, &record));
    EXPECT_EQ(address->asNumber(), 0x0A010203u);
    EXPECT_EQ(address->asString().get(), text.get());

    const CInetAddressRef withoutText(new CInetAddress(CStringRef(), &record));
    EXPECT_TRUE(withoutText->asString().isNull());
    EXPECT_EQ(thrown([&] { CInetAddressRef(new CInetAddress(text, nullptr)); }), "0x02000000 Error: address is null!");
}

TEST(InetAddress, ACopySharesTheTextAndTheNumber) {
    const CInetAddressRef original(new CInetAddress(0xC0000201));
    const CInetAddressRef copy(new CInetAddress(original));
    EXPECT_EQ(copy->asNumber(), 0xC0000201u);
    EXPECT_EQ(copy->asString().get(), original->asString().get());
    EXPECT_EQ(thrown([] { CInetAddressRef(new CInetAddress(CInetAddressRef())); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST(InetAddress, TheHostNameIsReadFromTheHost) {
    network_test::NamespaceOptions options;
    options.hostName = "tessik-test-host";
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        EXPECT_STREQ(CInetAddress::getHostName(false)->getCharPtr(), "tessik-test-host");
        EXPECT_STREQ(CInetAddress::getHostName(true)->getCharPtr(), "tessik-test-host");
    });
}

TEST(InetAddress, AHostNamedLocalhostPrefersItsFirstInterfaceAddress) {
    network_test::NamespaceOptions options;
    options.hostName = "localhost";
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        EXPECT_STREQ(CInetAddress::getHostName(false)->getCharPtr(), "localhost");
        EXPECT_STREQ(CInetAddress::getHostName(true)->getCharPtr(), "192.0.2.1");
    });
}

TEST(InetAddress, AHostNamedLocalhostWithOnlyLoopbackPrefers127001) {
    network_test::NamespaceOptions options;
    options.hostName = "localhost";
    TESSIK_IN_NETWORK_NAMESPACE(options,
                                [] { EXPECT_STREQ(CInetAddress::getHostName(true)->getCharPtr(), "127.0.0.1"); });
}

namespace {

struct ParsedURL {
    std::string outcome; // the address as text and its port, or what parseURL threw
    unsigned short port;
};

ParsedURL parse(const char *text) {
    const platform::ScopedRef<CFURLRef> url(
        CFURLCreateWithString(nullptr, tessik::CSTR(text)->getStringRef(), nullptr));
    ParsedURL parsed{"", 4321};
    const std::string failure = thrown([&] {
        const CInetAddressRef address = CInetAddress::parseURL(url.get(), &parsed.port);
        parsed.outcome = address->asCString();
    });
    if (failure != "no exception") {
        parsed.outcome = failure;
    }
    return parsed;
}

} // namespace

TEST(InetAddressParseURL, TcpURLsGiveAnAddressAndAPort) {
    const struct {
        const char *url;
        const char *address;
        unsigned short port;
    } cases[] = {
        {"tcp://10.1.2.3:8080", "10.1.2.3", 8080},
        {"tcp://10.1.2.3:1024", "10.1.2.3", 1024},
        {"tcp://0.0.0.0:0", "0.0.0.0", 0},
        {"tcp://10.1.2.3", "10.1.2.3", 65535},
        {"tcp://10.0.0.300:2000", "10.0.1.44", 2000},
        {"tcp://1.2.3.4.5:2000", "1.2.3.4", 2000},
        {"tcp://1.2.3.-1:2000", "1.2.2.255", 2000},
        {"tcp://user:secret@10.1.2.3:2000/path", "10.1.2.3", 2000},
    };
    for (const auto &c : cases) {
        const ParsedURL parsed = parse(c.url);
        EXPECT_EQ(parsed.outcome, c.address) << c.url;
        EXPECT_EQ(parsed.port, c.port) << c.url;
    }
}

TEST(InetAddressParseURL, OtherURLsAreRefusedAndNoPortIsStored) {
    const struct {
        const char *url;
        std::string message;
    } cases[] = {
        {"tcp://10.1.2.3:1023", "0x01000000 port must be in public range (>= 1024) [got 1023]"},
        {"tcp://10.1.2.3:1", "0x01000000 port must be in public range (>= 1024) [got 1]"},
        {"file:///tmp/x", "0x01000000 protocol is not tcp (instead it's 'file')"},
        {"TCP://10.1.2.3:2000", "0x01000000 protocol is not tcp (instead it's 'TCP')"},
        {"tcp://myhost:2000", "0x01000000 couldn't parse the address into digits (got 'myhost')"},
        {"tcp://1.2.3:2000", "0x01000000 couldn't parse the address into digits (got '1.2.3')"},
        {"tcp:///path", "0x02000000 Error: hostName is null!"},
        {"10.1.2.3", "0x02000000 Error: schemeRef is null!"},
    };
    for (const auto &c : cases) {
        const ParsedURL parsed = parse(c.url);
        EXPECT_EQ(parsed.outcome, c.message) << c.url;
        EXPECT_EQ(parsed.port, 4321) << c.url;
    }
    EXPECT_EQ(thrown([] { CInetAddress::parseURL(nullptr, nullptr); }), "0x02000000 Error: url is null!");
}

TEST(InetAddressParseURL, AURLThatDoesNotDecomposeIsRefusedWithItsText) {
    EXPECT_EQ(parse("tcp:10.1.2.3").outcome,
              "0x01000000 provided string cannot be decomposed (bad url format) = 'tcp:10.1.2.3'");
}
