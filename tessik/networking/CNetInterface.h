// tessik::CNetInterface: one network service of the host as the
// system-configuration store's dynamic view shows it when the object is made
// or last synchronised: the name the user gave it, the interface it runs on,
// whether that interface's link is active, and its first IPv4 address.
//
// Each synchronisation opens its own short-lived store connection, reads the
// service's setup, IPv4 state and link state, and closes it; nothing is
// cached or watched. A service is live when its link is active and it has an
// IPv4 address. Nothing missing in the store is an error: an absent key or
// value, or a value of another type than expected, leaves the field empty or
// false. The accessors hand out the object's own strings; each
// synchronisation starts from new ones, so a string handed out earlier keeps
// its value. A null service identifier throws CNullPointerException; errors
// of the string class pass through. Objects are not locked: do not
// synchronise one while another thread reads it.
#pragma once

#include "platform/cf/CFString.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

#include <vector>

namespace tessik {

class CNetInterface;
typedef CSharedObjectRef<CNetInterface> CNetInterfaceRef;

class CNetInterface : public CSharedObject {
  public:
    // Keeps a copy of the identifier and synchronises.
    explicit CNetInterface(CFStringRef serviceID);
    ~CNetInterface() override;

    // Re-reads the state from the store; true when the service is live. An
    // empty identifier reads nothing and gives false.
    bool SyncProperties();
    bool IsLiveIPInterface() const;
    CStringRef GetHumanReadableName() const;
    CStringRef GetIPAddressString() const;
    CStringRef GetBSDName() const;
    // Writes the fields on the standard error stream, one "name=value" line
    // each after a "CNetInterface" line.
    void PrintOut() const;

    // Empties out, then appends one synchronised object per service of the
    // store's service order, live or not, in that order. False when the
    // store cannot be opened or holds no service order (out stays empty).
    static bool GetAllActiveNetInterfaces(std::vector<CNetInterfaceRef> &out);

  private:
    CStringRef m_serviceID;
    CStringRef m_interfaceName;
    bool m_hasValidIPAddress = false;
    CStringRef m_humanReadableName;
    bool m_linkConnected = false;
    CStringRef m_inetAddressStr;
};

} // namespace tessik
