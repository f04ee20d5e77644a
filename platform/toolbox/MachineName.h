// The procedural toolbox's machine name: the name the user gave the
// computer.
//
// It is PRETTY_HOSTNAME of /etc/machine-info (the systemd host
// description; a value in single or double quotes has them removed, and
// backslash escapes inside double quotes), else the host name up to its
// first dot. Null when neither gives a name.
#pragma once

#include "platform/cf/CFString.h"

// A new string (the caller's reference), or null.
CFStringRef CSCopyMachineName();
