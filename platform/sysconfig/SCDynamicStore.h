// The system-configuration store's dynamic view: path-like text keys, each
// with a property-list value (a dictionary here).
//
// A connection answers from a snapshot of the host taken when it is opened;
// nothing is watched, so a change of the host shows only in a later
// connection. The snapshot holds:
//   "Setup:/Network/Global/IPv4"            "ServiceOrder": the service
//                                           identifiers, one per network
//                                           interface but loopback, in
//                                           if_nameindex order; a service is
//                                           named by its interface
//   "Setup:/Network/Service/<if>"           "UserDefinedName": the
//                                           interface's alias
//                                           (/sys/class/net/<if>/ifalias),
//                                           else its name
//   "State:/Network/Service/<if>/IPv4"      "InterfaceName" and "Addresses"
//                                           (its IPv4 addresses as dotted
//                                           text, in getifaddrs order); only
//                                           for an interface with one
//   "State:/Network/Interface/<if>/Link"    "Active": true when the carrier
//                                           (/sys/class/net/<if>/carrier)
//                                           reads 1
//   "Setup:/Network/DynamicDNS"             the applied network preferences'
//                                           "/System/Network/DynamicDNS"
//                                           (platform/sysconfig/SCPreferences.h)
// The name, callback and context of a connection are kept for nobody: the
// stand-in never calls back (pass null for both). A connection is a
// base-library object: CFRelease closes it. A connection may be read from
// several threads at once.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"

namespace platform::sysconfig {
class DynamicStore;
}

typedef const platform::sysconfig::DynamicStore *SCDynamicStoreRef;

typedef void (*SCDynamicStoreCallBack)(SCDynamicStoreRef store, CFArrayRef changedKeys, void *info);

struct SCDynamicStoreContext {
    CFIndex version;
    void *info;
    const void *(*retain)(const void *info);
    void (*release)(const void *info);
    CFStringRef (*copyDescription)(const void *info);
};

// A new connection (the caller's reference), or null when the host cannot be
// read. A null name is refused (null).
SCDynamicStoreRef SCDynamicStoreCreate(CFAllocatorRef allocator, CFStringRef name, SCDynamicStoreCallBack callout,
                                       SCDynamicStoreContext *context);
// A new reference to the key's value, or null when the store holds no such
// key (or store or key is null).
CFTypeRef SCDynamicStoreCopyValue(SCDynamicStoreRef store, CFStringRef key);
