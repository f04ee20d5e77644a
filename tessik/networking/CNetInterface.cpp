/*
 * Describes network services from the system configuration's dynamic store. A CNetInterface stands
 * for one service ID, and SyncProperties fills it step by step: the service leads to its interface
 * name, that name to the link state, and an active link to the address. The getters and PrintOut
 * show this snapshot and do not ask the store again. GetAllActiveNetInterfaces reads the
 * configured service order and builds one object for each string in it.
 */
#include "tessik/networking/CNetInterface.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/internal/ScopedRef.h"
#include "platform/sysconfig/SCDynamicStore.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"

namespace tessik {

namespace {

using platform::ScopedRef;

// The connection names of a synchronisation and of the service listing.
constexpr const char *kSyncConnectionName = "org.tessik.CNetInterface";
constexpr const char *kListConnectionName = "org.tessik.CNetInterface.list";

ScopedRef<SCDynamicStoreRef> openStore(const char *connectionName) {
    ScopedRef<CFStringRef> name(CFStringCreateWithCString(nullptr, connectionName, kCFStringEncodingUTF8));
    return ScopedRef<SCDynamicStoreRef>(SCDynamicStoreCreate(nullptr, name.get(), nullptr, nullptr));
}

// The store's value of the key, when it is a dictionary; a value of another
// type counts as absent.
ScopedRef<CFDictionaryRef> copyDictionary(SCDynamicStoreRef store, CFStringRef key) {
    CFTypeRef value = SCDynamicStoreCopyValue(store, key);
    if (value != nullptr && CFGetTypeID(value) != CFDictionaryGetTypeID()) {
        // The value came from a copy call and is owned here, but no ScopedRef holds it yet, so a
        // value of the wrong type has to be released by hand.
        CFRelease(value);
        value = nullptr;
    }
    return ScopedRef<CFDictionaryRef>(static_cast<CFDictionaryRef>(value));
}

// The key printf-formatted from format and the name's C-string form.
ScopedRef<CFDictionaryRef> copyDictionary(SCDynamicStoreRef store, const char *format, const CString &name) {
    // With "State:/Network/Service/%s/IPv4" and a name of "ABC", the key is
    // "State:/Network/Service/ABC/IPv4".
    const CStringRef key = CString::sprintf(format, name.getCharPtr());
    return copyDictionary(store, key->getStringRef());
}

// The value called name in the dictionary when it has the type; else null.
const void *valueOfType(CFDictionaryRef dictionary, const char *name, CFTypeID type) {
    // Lets callers pass on the result of a failed lookup unchecked: a missing dictionary and a
    // missing entry both give null.
    if (dictionary == nullptr) {
        return nullptr;
    }
    ScopedRef<CFStringRef> key(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
    // The value is borrowed from the dictionary, so it may be used only while the caller still
    // holds that dictionary.
    const void *value = CFDictionaryGetValue(dictionary, key.get());
    return value != nullptr && CFGetTypeID(value) == type ? value : nullptr;
}

// The string called name in the dictionary, as a new string; else null.
CString *copyString(CFDictionaryRef dictionary, const char *name) {
    const auto *text = static_cast<CFStringRef>(valueOfType(dictionary, name, CFStringGetTypeID()));
    return text == nullptr ? nullptr : new CString(text);
}

// The array's first element when the array holds one and it is a string.
CString *copyFirstString(CFArrayRef array) {
    if (array == nullptr || CFArrayGetCount(array) == 0) {
        return nullptr;
    }
    const void *first = CFArrayGetValueAtIndex(array, 0);
    // Only the first element counts; when it is no string, later ones are not tried.
    return CFGetTypeID(first) == CFStringGetTypeID() ? new CString(static_cast<CFStringRef>(first)) : nullptr;
}

const char *describe(bool value) { return value ? "true" : "false"; }

void show(const CStringRef &text) { CFShow(text->getStringRef()); }

} // namespace

CNetInterface::CNetInterface(CFStringRef serviceID) {
    throwIfNull(serviceID, "serviceID");
    m_serviceID = new CString(serviceID);
    // The result is not needed here: a service without a link or an address still makes a valid
    // object, one whose IsLiveIPInterface answers false.
    SyncProperties();
}

CNetInterface::~CNetInterface() = default;

bool CNetInterface::SyncProperties() {
    throwIfNull(this, "this");
    // Everything is reset before the first lookup, so each early return below leaves empty values,
    // not those of an earlier call. The strings are empty but not null, which getLength here and
    // the calls in PrintOut rely on.
    m_interfaceName = new CString(kCFStringEncodingUTF8);
    m_humanReadableName = new CString(kCFStringEncodingUTF8);
    m_inetAddressStr = new CString(kCFStringEncodingUTF8);
    m_hasValidIPAddress = false;
    m_linkConnected = false;
    if (m_serviceID->getLength() == 0) {
        return false;
    }
    ScopedRef<SCDynamicStoreRef> store = openStore(kSyncConnectionName);
    {
        // Read first and from the "Setup:" keys, so a service that is down still gets its readable
        // name.
        ScopedRef<CFDictionaryRef> setup = copyDictionary(store.get(), "Setup:/Network/Service/%s", *m_serviceID);
        if (CString *name = copyString(setup.get(), "UserDefinedName")) {
            m_humanReadableName = name;
        }
    }
    {
        ScopedRef<CFDictionaryRef> ipv4 = copyDictionary(store.get(), "State:/Network/Service/%s/IPv4", *m_serviceID);
        if (CString *name = copyString(ipv4.get(), "InterfaceName")) {
            m_interfaceName = name;
        }
    }
    // Without an interface name there is no link key to form. A service with no IPv4 state ends
    // here, with its readable name kept, no link and no address.
    if (m_interfaceName->getLength() == 0) {
        return false;
    }
    {
        ScopedRef<CFDictionaryRef> link =
            copyDictionary(store.get(), "State:/Network/Interface/%s/Link", *m_interfaceName);
        // A missing entry, or one that is not a boolean, counts as no link.
        const auto *active = static_cast<CFBooleanRef>(valueOfType(link.get(), "Active", CFBooleanGetTypeID()));
        m_linkConnected = active != nullptr && CFBooleanGetValue(active);
    }
    // The address is not read without a link, so m_inetAddressStr stays empty even if the store
    // lists one.
    if (!m_linkConnected) {
        return false;
    }
    // Copied again, since the first copy was released at the end of its block; the address is thus
    // read after the link was seen active.
    ScopedRef<CFDictionaryRef> ipv4 = copyDictionary(store.get(), "State:/Network/Service/%s/IPv4", *m_serviceID);
    if (CString *address =
            copyFirstString(static_cast<CFArrayRef>(valueOfType(ipv4.get(), "Addresses", CFArrayGetTypeID())))) {
        m_inetAddressStr = address;
    }
    // A missing or empty "Addresses" array leaves the string from the reset, and the service then
    // counts as not live.
    m_hasValidIPAddress = m_inetAddressStr->getLength() != 0;
    return m_hasValidIPAddress;
}

bool CNetInterface::IsLiveIPInterface() const {
    throwIfNull(this, "this");
    return m_hasValidIPAddress;
}

CStringRef CNetInterface::GetHumanReadableName() const {
    throwIfNull(this, "this");
    return m_humanReadableName;
}

CStringRef CNetInterface::GetIPAddressString() const {
    throwIfNull(this, "this");
    return m_inetAddressStr;
}

CStringRef CNetInterface::GetBSDName() const {
    throwIfNull(this, "this");
    return m_interfaceName;
}

void CNetInterface::PrintOut() const {
    throwIfNull(this, "this");
    show(CSTR("CNetInterface\n"));
    // %@ takes a CFString, hence getStringRef; the flags go through describe because %s takes a C
    // string.
    show(CString::sprintf("m_serviceID=%@\n", m_serviceID->getStringRef()));
    show(CString::sprintf("m_interfaceName=%@\n", m_interfaceName->getStringRef()));
    show(CString::sprintf("m_hasValidIPAddress=%s\n", describe(m_hasValidIPAddress)));
    show(CString::sprintf("m_humanReadableName=%@\n", m_humanReadableName->getStringRef()));
    show(CString::sprintf("m_linkConnected=%s\n", describe(m_linkConnected)));
    show(CString::sprintf("m_inetAddressStr=%@\n", m_inetAddressStr->getStringRef()));
}

bool CNetInterface::GetAllActiveNetInterfaces(std::vector<CNetInterfaceRef> &out) {
    // Cleared before anything can fail, so an answer of false comes with an empty vector.
    out.clear();
    ScopedRef<SCDynamicStoreRef> store = openStore(kListConnectionName);
    if (store.get() == nullptr) {
        return false;
    }
    ScopedRef<CFStringRef> key(CFStringCreateWithCString(nullptr, "Setup:/Network/Global/IPv4", kCFStringEncodingUTF8));
    ScopedRef<CFDictionaryRef> global = copyDictionary(store.get(), key.get());
    // The array belongs to global, which therefore has to stay in scope until the loop is done.
    const auto *order = static_cast<CFArrayRef>(valueOfType(global.get(), "ServiceOrder", CFArrayGetTypeID()));
    if (order == nullptr) {
        return false;
    }
    for (CFIndex index = 0; index < CFArrayGetCount(order); ++index) {
        const void *service = CFArrayGetValueAtIndex(order, index);
        if (CFGetTypeID(service) == CFStringGetTypeID()) {
            // Added without asking IsLiveIPInterface, so services with no link or address are
            // listed too, in the configured order. Each constructor runs SyncProperties, which
            // opens a store connection of its own: three services with non-empty IDs make four
            // connections in all.
            out.push_back(new CNetInterface(static_cast<CFStringRef>(service)));
        }
    }
    // True means that the order was found, even if it held no service.
    return true;
}

} // namespace tessik
