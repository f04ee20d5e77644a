// The system's network preferences: one dictionary kept as the XML property
// list "preferences.plist" in the preferences root
// (/etc/tessik/SystemConfiguration/, which only a test hook changes), and
// the copy in force, "applied.plist" beside it, which the dynamic store
// reads (platform/sysconfig/SCDynamicStore.h).
//
// SCPreferencesCreate reads the file (a missing one is an empty
// dictionary). SCPreferencesLock takes "preferences.lock" in the root with
// flock (waiting for another holder when wait is true) and reads the file
// again, so changes start from what other writers committed; without the
// rights to create or open the lock file, locking fails. Paths name nested
// dictionaries ("/System/Network/DynamicDNS"). SCPreferencesCommitChanges
// writes the dictionary to a temporary file in the root (mode 0644),
// flushes it to disk and renames it over "preferences.plist";
// SCPreferencesApplyChanges copies the committed file to "applied.plist" the
// same way. Both need the lock, so a failure leaves the earlier file whole.
// SCPreferencesUnlock (or releasing the preferences) frees the lock. The
// stand-in checks no caller: the root's file rights decide who may write.
// Preferences are base-library objects (CFRelease); one thread at a time may
// use one of them.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"

namespace platform::sysconfig {
class Preferences;
}

typedef const platform::sysconfig::Preferences *SCPreferencesRef;

// New preferences (the caller's reference) under the caller's name, or null
// when the file cannot be read or holds no dictionary. prefsID must be null
// (the default preferences); name must not be.
SCPreferencesRef SCPreferencesCreate(CFAllocatorRef allocator, CFStringRef name, CFStringRef prefsID);
Boolean SCPreferencesLock(SCPreferencesRef prefs, Boolean wait);
// False when the lock was not held.
Boolean SCPreferencesUnlock(SCPreferencesRef prefs);
// The dictionary at the path, or null (the preferences keep the reference).
CFDictionaryRef SCPreferencesPathGetValue(SCPreferencesRef prefs, CFStringRef path);
// Stores value at the path, making the dictionaries on the way; false for a
// path that does not begin with "/" or names no key.
Boolean SCPreferencesPathSetValue(SCPreferencesRef prefs, CFStringRef path, CFDictionaryRef value);
Boolean SCPreferencesCommitChanges(SCPreferencesRef prefs);
Boolean SCPreferencesApplyChanges(SCPreferencesRef prefs);
