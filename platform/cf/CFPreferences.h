// The base library's preferences, read only.
//
// The values of an application's domain for a user are the top-level
// dictionary of the XML property list (platform/cf/CFPropertyList.h)
// <config>/tessik/Preferences/<domain>.plist, where <config> is the process's
// own configuration folder ($XDG_CONFIG_HOME, else ~/.config) when the user
// is the effective user, and <home>/.config for another user of the password
// database. A domain holding anything but letters, digits, '.', '-' and '_'
// is refused. The file is read only when it is a regular file of at most
// 1 MiB; another user's is opened without following a symbolic link and must
// belong to that user. Values are kept for any host only. May be called from
// any thread.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFString.h"

extern const CFStringRef kCFPreferencesAnyHost;

// A new reference to the value (the caller's), or null when the domain, the
// user, the file or the key gives none, or hostName is not
// kCFPreferencesAnyHost. A null argument is a programming error: the process
// stops with a message.
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName);
