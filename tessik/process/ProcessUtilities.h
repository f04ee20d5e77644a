// tessik::ProcessUtilities: finding, identifying and launching applications,
// and naming the console user and the effective user. No state, no locks.
//
// Applications are recognised by where their executable lies: a process
// whose executable path contains ".app/Contents/Tervo/" runs from the bundle
// whose path ends at the first ".app" after the first '/' (so a bundle nested
// in another is taken for the outer one). Only processes of the caller's
// effective user are considered, and the path is the kernel's record of the
// executable (/proc/PID/exe), never command-line text. The listing is in
// ascending process id order.
//
// FindProcessWithBundleID: true when an application whose bundle identifier
// equals bundleID exactly is running; *pid (when given) is set to 0 first,
// then to the first such process. A null identifier gives false.
// FindBundleIDForProcess: that process's bundle identifier, or null.
// FindProcessWithName: the first process whose short command name (at most
// 16 characters) equals name, of the given effective user when uid is not
// null; a failed table query throws CException type 1 "System Error = %d
// {%s}" "Error from sysctl".
// FindProcessWithSignature runs the calling thread's run loop for a second
// first, then walks the process manager's applications other than the
// caller for one with that creator code.
//
// LaunchApplicationByBundleID: 0 when the application runs already (no
// event is delivered) or has been started and has received the initial
// event (when one is given), else the launch service's status (-10814 when
// no application has the identifier; -50 for an initial event that is no
// event; -1712 when the application did not listen for it in time).
// LaunchApplicationBySignature
// finds the application by creator, or uses fallbackAppURL when that is
// given and not null, starts it and, unless launchFlags holds the
// asynchronous flag (0x10000), waits up to five seconds for it to appear
// (-10814 when it does not); *psn (when given) is set to it.
//
// GetConsoleUserName: the user at the console, or null. GetEffectiveUserName
// throws CParamException "getpwuid(%d) returned NULL\n" without a password
// entry. Names and identifiers are UTF-8 text.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/AEDataModel.h"
#include "platform/toolbox/Processes.h"
#include "tessik/base/CString.h"
#include "tessik/url/CURL.h"

#include <cstdint>

namespace tessik::ProcessUtilities {

OSStatus LaunchApplicationByBundleID(const CStringRef &bundleID, const AEDesc *initialEvent);
OSStatus LaunchApplicationBySignature(uint32_t creator, uint32_t launchFlags, ProcessSerialNumber *psn,
                                      const CURLRef *fallbackAppURL);
bool FindProcessWithSignature(uint32_t creator, ProcessSerialNumber *psn);
CStringRef FindBundleIDForProcess(int pid);
bool FindProcessWithBundleID(const CStringRef &bundleID, int *pid);
bool FindProcessWithName(const char *name, int *pid, const unsigned int *uid);
CStringRef GetConsoleUserName();
CStringRef GetEffectiveUserName();

} // namespace tessik::ProcessUtilities

// For C callers. The first returns 0 when the creator runs already, else
// LaunchApplicationBySignature with the URL text as fallback (the string and
// URL classes throw for null or unparsable text); the second is
// FindProcessWithSignature, non-zero when found.
extern "C" OSStatus ProcessUtilitiesLaunchApplicationBySignature(uint32_t creator, uint32_t launchFlags,
                                                                 const char *fallbackAppURL);
extern "C" Boolean ProcessUtilitiesFindProcessWithSignature(uint32_t creator, ProcessSerialNumber *psn);
