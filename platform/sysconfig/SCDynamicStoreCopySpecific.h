// The system-configuration store's console user: the user of the active
// session on seat0, as logind reports it (libsystemd). Nobody at the
// console, or no logind, gives null.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"
#include "platform/sysconfig/SCDynamicStore.h"

#include <sys/types.h>

// A new string with the user's name (the caller's reference), or null. The
// store is not used (pass null); uid and gid, when not null, receive the
// user's ids (left untouched when there is nobody).
CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef store, uid_t *uid, gid_t *gid);
