// tessik::CNivoloUtils: the host's system-wide settings for DNS Service
// Discovery beyond the local link: the host name registered through dynamic
// DNS, the domain services are registered in and the domain browsed, each
// with an enabled flag. Only the first entry of each of the three lists is
// read or written.
//
// GetSystemWideInfo reads the settings from the system-configuration
// store's live view ("Setup:/Network/DynamicDNS"); any process may call it.
// MakeParamsForSetSystemWideInfo packs the domains for
// SetSystemWideInfoPrivleged, which rewrites "/System/Network/DynamicDNS" of
// the system's network preferences under their lock, then commits and
// applies them. The setter checks no caller: the rights on the preferences'
// files decide, and a process without them fails at locking. It refuses,
// before locking, a domain holding a control character or longer than 253
// bytes. The machine name enters the host name as one DNS label (ASCII
// letters, digits and "-"; each run of other characters becomes one "-";
// "-" trimmed from both ends; at most 63 bytes), "nivoloshare" when nothing
// is left. A parameter entry with "Domain" but no "Enabled" is ignored, and
// the setter still answers true when it wrote the settings back unchanged.
// Values of another type than expected count as absent. Failures are
// reported by results only (false, null); nothing throws for missing or
// malformed settings. The builder and the setter make autoreleased objects:
// call them with an autorelease pool on the thread.
#pragma once

#include "platform/cf/CFDictionary.h"
#include "tessik/base/CString.h"

namespace tessik {

class CNivoloUtils {
  public:
    // The strings are set to null and the flags to false, then filled from
    // the first entry of each list that has a "Domain"; true when the
    // settings were found.
    static bool GetSystemWideInfo(CStringRef &hostName, bool &hostNameEnabled, CStringRef &registrationDomain,
                                  bool &registrationEnabled, CStringRef &browseDomain, bool &browseEnabled);
    // An autoreleased dictionary with "RegistrationDomains" and
    // "BrowseDomains" entries for the domains that are not null, or null
    // when both are.
    static CFDictionaryRef MakeParamsForSetSystemWideInfo(CStringRef registrationDomain, bool registrationEnabled,
                                                          CStringRef browseDomain, bool browseEnabled);
    // True when the new settings were written, committed and applied.
    static bool SetSystemWideInfoPrivleged(CFDictionaryRef params);
};

} // namespace tessik
