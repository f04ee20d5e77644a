#include "tessik/networking/CNetInterface.h"

#include "platform/internal/ScopedRef.h"
#include "tests/networking/support/FixedStore.h"
#include "tests/networking/support/NetworkNamespace.h"
#include "tests/support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

using network_test::FixedStore;
using network_test::Plist;
using platform::ScopedRef;
using platform::sysconfig::internal::dynamicStoreCounts;
using tessik::CNetInterface;
using tessik::CNetInterfaceRef;

namespace {

ScopedRef<CFStringRef> cfString(const char *text) {
    return ScopedRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

CNetInterfaceRef makeInterface(const char *serviceID) { return new CNetInterface(cfString(serviceID).get()); }

std::string text(const tessik::CStringRef &string) { return string->getUTF8Ptr(); }

struct Expected {
    const char *service;
    const char *humanName;
    const char *bsdName;
    bool linkUp;
    const char *address;
};

std::string describe(const CNetInterfaceRef &interface) {
    tessik::testing::CapturedOutput captured;
    interface->PrintOut();
    return captured.standardError();
}

} // namespace

// One store holding every shape of service the edge cases name.
TEST(CNetInterface, ReadsEachServiceAsTheStoreHoldsIt) {
    auto ipv4 = [](const char *name, std::initializer_list<NSObject *> addresses) {
        return Plist::dictionary({{"InterfaceName", Plist::string(name)}, {"Addresses", Plist::array(addresses)}});
    };
    auto link = [](NSObject *active) { return Plist::dictionary({{"Active", active}}); };
    FixedStore store({
        {"Setup:/Network/Service/live", Plist::dictionary({{"UserDefinedName", Plist::string("Built-in Ethernet")}})},
        {"State:/Network/Service/live/IPv4", ipv4("en0", {Plist::string("192.0.2.7"), Plist::string("192.0.2.8")})},
        {"State:/Network/Interface/en0/Link", link(Plist::boolean(true))},
        {"Setup:/Network/Service/noipv4", Plist::dictionary({{"UserDefinedName", Plist::string("Wi-Fi")}})},
        {"State:/Network/Service/down/IPv4", ipv4("en1", {Plist::string("192.0.2.9")})},
        {"State:/Network/Interface/en1/Link", link(Plist::boolean(false))},
        {"State:/Network/Service/noactive/IPv4", ipv4("en2", {Plist::string("192.0.2.10")})},
        {"State:/Network/Interface/en2/Link", Plist::dictionary({})},
        {"State:/Network/Service/noaddress/IPv4", ipv4("en3", {})},
        {"State:/Network/Interface/en3/Link", link(Plist::boolean(true))},
        // Values of another type count as absent.
        {"Setup:/Network/Service/wrongtypes", Plist::dictionary({{"UserDefinedName", Plist::number(5)}})},
        {"State:/Network/Service/wrongtypes/IPv4",
         Plist::dictionary({{"InterfaceName", Plist::string("en4")}, {"Addresses", Plist::string("192.0.2.11")}})},
        {"State:/Network/Interface/en4/Link", link(Plist::string("yes"))},
        {"State:/Network/Service/notadictionary/IPv4", Plist::string("en5")},
    });
    const Expected cases[] = {
        {"live", "Built-in Ethernet", "en0", true, "192.0.2.7"},
        {"noipv4", "Wi-Fi", "", false, ""},
        {"down", "", "en1", false, ""},
        {"noactive", "", "en2", false, ""},
        {"noaddress", "", "en3", true, ""},
        {"wrongtypes", "", "en4", false, ""},
        {"notadictionary", "", "", false, ""},
        {"unknown", "", "", false, ""},
    };
    for (const Expected &expected : cases) {
        SCOPED_TRACE(expected.service);
        CNetInterfaceRef interface = makeInterface(expected.service);
        EXPECT_EQ(text(interface->GetHumanReadableName()), expected.humanName);
        EXPECT_EQ(text(interface->GetBSDName()), expected.bsdName);
        EXPECT_EQ(text(interface->GetIPAddressString()), expected.address);
        EXPECT_EQ(interface->IsLiveIPInterface(), std::string(expected.address) != "");
        EXPECT_EQ(describe(interface).find("m_linkConnected=true") != std::string::npos, expected.linkUp);
    }
}

TEST(CNetInterface, PrintsItsFieldsOnStandardError) {
    FixedStore store({});
    const std::string printed = describe(makeInterface("svc/é"));
    EXPECT_EQ(printed, "CNetInterface\nm_serviceID=svc/é\nm_interfaceName=\nm_hasValidIPAddress=false\n"
                       "m_humanReadableName=\nm_linkConnected=false\nm_inetAddressStr=\n");
}

TEST(CNetInterface, AnEmptyIdentifierReadsNothingAndSynchronisingStartsFromNewStrings) {
    FixedStore store(
        {{"Setup:/Network/Service/a", Plist::dictionary({{"UserDefinedName", Plist::string("First name")}})}});
    CNetInterfaceRef empty = makeInterface("");
    EXPECT_EQ(dynamicStoreCounts().connections, 0);
    EXPECT_EQ(text(empty->GetHumanReadableName()), "");

    CNetInterfaceRef named = makeInterface("a");
    const tessik::CStringRef before = named->GetHumanReadableName();
    EXPECT_FALSE(named->SyncProperties());
    EXPECT_NE(named->GetHumanReadableName().get(), before.get());
    EXPECT_EQ(text(before), "First name");
    EXPECT_EQ(dynamicStoreCounts().connections, 2);
}

TEST(CNetInterface, AStoreThatCannotOpenLeavesEverythingEmpty) {
    FixedStore store(
        {{"Setup:/Network/Service/a", Plist::dictionary({{"UserDefinedName", Plist::string("First name")}})}});
    platform::sysconfig::internal::setDynamicStoreOpenFails(true);
    EXPECT_EQ(text(makeInterface("a")->GetHumanReadableName()), "");
    std::vector<CNetInterfaceRef> all{makeInterface("stale")};
    EXPECT_FALSE(CNetInterface::GetAllActiveNetInterfaces(all));
    EXPECT_TRUE(all.empty());
}

TEST(CNetInterface, ListsEveryServiceOfTheOrderInOrder) {
    struct Case {
        const char *name;
        NSObject *global; // the value of "Setup:/Network/Global/IPv4", or null
        bool listed;
        std::vector<std::string> services;
    };
    Case cases[] = {
        {"no global key", nullptr, false, {}},
        {"no order", Plist::dictionary({}), false, {}},
        {"order of another type", Plist::dictionary({{"ServiceOrder", Plist::string("b")}}), false, {}},
        {"empty order", Plist::dictionary({{"ServiceOrder", Plist::array({})}}), true, {}},
        {"two services and a number",
         Plist::dictionary(
             {{"ServiceOrder", Plist::array({Plist::string("b"), Plist::number(3), Plist::string("a")})}}),
         true,
         {"b", "a"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto store =
            c.global == nullptr
                ? std::make_unique<FixedStore>(std::initializer_list<std::pair<const char *, NSObject *>>{})
                : std::make_unique<FixedStore>(std::initializer_list<std::pair<const char *, NSObject *>>{
                      {"Setup:/Network/Global/IPv4", c.global}});
        std::vector<CNetInterfaceRef> all{makeInterface("stale")};
        EXPECT_EQ(CNetInterface::GetAllActiveNetInterfaces(all), c.listed);
        ASSERT_EQ(all.size(), c.services.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_NE(describe(all[i]).find("m_serviceID=" + c.services[i] + "\n"), std::string::npos);
        }
    }
}

namespace {

// /sys shows the namespace's own interfaces only when mounted anew inside a
// mount namespace of the test's own.
void remountSysfs() {
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << std::strerror(errno);
}

std::map<std::string, CNetInterfaceRef> listByName() {
    std::vector<CNetInterfaceRef> all;
    EXPECT_TRUE(CNetInterface::GetAllActiveNetInterfaces(all));
    std::map<std::string, CNetInterfaceRef> byName;
    for (const CNetInterfaceRef &interface : all) {
        byName[text(interface->GetHumanReadableName())] = interface;
    }
    return byName;
}

} // namespace

// A veth pair: tsk0 up with 192.0.2.1/24, its peer tsk1 down, so neither has
// a carrier until tsk1 comes up.
TEST(CNetInterface, ReadsTheHostsInterfacesInANamespaceOfItsOwn) {
    network_test::NamespaceOptions options;
    options.testInterface = true;
    TESSIK_IN_NETWORK_NAMESPACE(options, [] {
        remountSysfs();
        ASSERT_TRUE(network_test::detail::runIp({"link", "set", "tsk0", "alias", "Test link"}));
        std::map<std::string, CNetInterfaceRef> byName = listByName();
        ASSERT_EQ(byName.size(), 2u) << "lo is no service";
        ASSERT_EQ(byName.count("Test link"), 1u);
        ASSERT_EQ(byName.count("tsk1"), 1u);
        const CNetInterfaceRef tsk0 = byName["Test link"];
        EXPECT_EQ(text(tsk0->GetBSDName()), "tsk0");
        EXPECT_FALSE(tsk0->IsLiveIPInterface());
        EXPECT_EQ(text(tsk0->GetIPAddressString()), "");
        EXPECT_EQ(text(byName["tsk1"]->GetBSDName()), "") << "no IPv4 state without an IPv4 address";

        ASSERT_TRUE(network_test::detail::runIp({"link", "set", "tsk1", "up"}));
        bool live = false;
        for (int attempt = 0; attempt < 100 && !live; ++attempt) {
            live = tsk0->SyncProperties();
            if (!live) {
                usleep(20000);
            }
        }
        EXPECT_TRUE(live) << "a carrier once both ends are up";
        EXPECT_EQ(text(tsk0->GetIPAddressString()), "192.0.2.1");
        EXPECT_FALSE(byName["tsk1"]->SyncProperties());
    });
}
