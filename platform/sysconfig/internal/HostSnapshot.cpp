/*
 * Builds the dictionary that a dynamic store connection answers from. Interface names and their
 * order come from if_nameindex, loopback flags and IPv4 addresses from getifaddrs, alias and
 * carrier from sysfs, and the dynamic DNS settings from the applied preferences. copyHostSnapshot
 * joins these by interface name and returns a dictionary that the caller owns. The helpers hand
 * over references: what is passed to put belongs to the dictionary afterwards.
 */
#include "platform/sysconfig/internal/HostSnapshot.h"

#include "platform/sysconfig/internal/PreferencesFiles.h"

#include "platform/cf/CFNumber.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSMutableDictionary.h"
#include "platform/objc/NSString.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace platform::sysconfig::internal {

namespace {

struct Interface {
    bool loopback = false;
    std::vector<std::string> addresses; // IPv4, dotted
};

// Flags and IPv4 addresses of every interface getifaddrs reports, by name.
std::map<std::string, Interface> readInterfaceAddresses() {
    std::map<std::string, Interface> interfaces;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return interfaces;
    }
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs gives one entry per address, so an interface can come up several times. The
        // first entry creates the record and later ones add to it: two IPv4 entries for eth0 give
        // one record with two addresses.
        Interface &interface = interfaces[entry->ifa_name];
        interface.loopback = interface.loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An entry may have no address at all, and other families appear here too; these still
        // record the interface and its loopback flag.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
                interface.addresses.emplace_back(text);
            }
        }
    }
    freeifaddrs(list);
    return interfaces;
}

// The first line of /sys/class/net/<name>/<attribute>; empty when unreadable.
std::string readInterfaceAttribute(const std::string &name, const char *attribute) {
    std::ifstream file("/sys/class/net/" + name + "/" + attribute);
    std::string line;
    std::getline(file, line);
    return line;
}

// The caller owns one reference to the result and must release it or give it to put.
NSString *newString(const std::string &text) { return NSString::stringWithCString(text.c_str()); }

// Stores value under key and drops the caller's reference to both.
void put(NSMutableDictionary *dictionary, NSObject *key, NSObject *value) {
    // The dictionary takes its own references before the caller's are dropped, so key and value
    // must not be used afterwards unless the caller holds another reference.
    dictionary->setObject(value, key);
    key->release();
    value->release();
}

void put(NSMutableDictionary *dictionary, const std::string &key, NSObject *value) {
    put(dictionary, newString(key), value);
}

void addService(NSMutableDictionary *store, const std::string &name, const Interface &interface) {
    const std::string alias = readInterfaceAttribute(name, "ifalias");
    auto *setup = new NSMutableDictionary;
    // An interface eth0 without an alias is shown as "eth0".
    put(setup, "UserDefinedName", newString(alias.empty() ? name : alias));
    put(store, "Setup:/Network/Service/" + name, setup);

    auto *link = new NSMutableDictionary;
    // An attribute that cannot be read comes back empty, which differs from "1" and so counts as
    // inactive.
    CFBooleanRef active = readInterfaceAttribute(name, "carrier") == "1" ? kCFBooleanTrue : kCFBooleanFalse;
    // The boolean is a shared constant, so it is retained first to balance the release in put.
    put(link, "Active", const_cast<NSNumber *>(active)->retain());
    put(store, "State:/Network/Interface/" + name + "/Link", link);

    // Without an IPv4 address the State key is left out altogether, so a lookup finds nothing
    // rather than an empty list.
    if (interface.addresses.empty()) {
        return;
    }
    auto *addresses = NSMutableArray::array();
    for (const std::string &address : interface.addresses) {
        NSString *text = newString(address);
        addresses->addObject(text);
        text->release();
    }
    auto *state = new NSMutableDictionary;
    put(state, "InterfaceName", newString(name));
    put(state, "Addresses", addresses);
    put(store, "State:/Network/Service/" + name + "/IPv4", state);
}

// The applied preferences' zero-configuration settings, when there are any.
void addDynamicDNS(NSMutableDictionary *store) {
    const std::optional<CFMutableDictionaryRef> applied = readDictionaryFile(kAppliedFile);
    if (!applied.has_value()) {
        return;
    }
    CFStringRef path = CFStringCreateWithCString(nullptr, "/System/Network/DynamicDNS", kCFStringEncodingUTF8);
    if (CFDictionaryRef settings = dictionaryAtPath(*applied, path)) {
        // The settings belong to the applied dictionary, which is released below, so the store
        // needs a reference of its own.
        put(store, "Setup:/Network/DynamicDNS", const_cast<NSDictionary *>(settings)->retain());
    }
    CFRelease(path);
    CFRelease(*applied);
}

} // namespace

CFMutableDictionaryRef copyHostSnapshot() {
    struct if_nameindex *names = if_nameindex();
    if (names == nullptr) {
        return nullptr;
    }
    const std::map<std::string, Interface> interfaces = readInterfaceAddresses();
    auto *store = new NSMutableDictionary;
    auto *order = NSMutableArray::array();
    // The array that if_nameindex returns ends with an entry whose index is 0.
    for (const struct if_nameindex *entry = names; entry->if_index != 0; ++entry) {
        const auto found = interfaces.find(entry->if_name);
        // The two system calls are separate, so a name may be missing from the map; it then counts
        // as a non-loopback interface without addresses.
        const Interface interface = found == interfaces.end() ? Interface{} : found->second;
        if (interface.loopback) {
            continue;
        }
        NSString *service = newString(entry->if_name);
        // Interfaces lo, eth0 and wlan0 give the order eth0, wlan0, and each name listed also gets
        // its service keys.
        order->addObject(service);
        service->release();
        addService(store, entry->if_name, interface);
    }
    if_freenameindex(names);
    auto *global = new NSMutableDictionary;
    // put drops the local reference to order, so the list has to be complete by now.
    put(global, "ServiceOrder", order);
    put(store, "Setup:/Network/Global/IPv4", global);
    addDynamicDNS(store);
    return store;
}

} // namespace platform::sysconfig::internal
